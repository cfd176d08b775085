#pragma once

#include "mci/errors.h"
#include "os/file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace mci {

// The sample layout in which a file is read and the output is fed. Eight- and
// sixteen-bit PCM keep their own layout, so what is played is the file's bytes.
enum class SampleLayout { U8, S16, S32, F32 };

struct WaveFormat {
    int sampleRate = 0;
    int channels = 0;
    SampleLayout layout = SampleLayout::S16;
    std::int64_t frames = 0;

    int bytesPerSample() const;
    int bytesPerFrame() const { return bytesPerSample() * channels; }
};

// The file's own tags (a WAV's LIST/INFO chunk), as the file has them; empty
// where it has none.
struct SoundTags {
    std::string title;
    std::string artist;
    std::string album;
};

// One waveform file, read through libsndfile. Opening reads the header only.
class SoundFile {
public:
    SoundFile() = default;
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    Error open(const std::string& path);
    void close();
    bool isOpen() const { return m_file != nullptr; }
    const WaveFormat& format() const { return m_format; }
    const SoundTags& tags() const { return m_tags; }

    // Reads up to `frames` frames in the format's layout. Returns the frames read,
    // 0 at the end of the data, or -1 when the file could not be read.
    std::int64_t read(std::byte* out, std::int64_t frames);
    // Moves to a frame. Some encodings (GSM 6.10) cannot seek: for them this
    // reads from the start up to the frame, which takes time in proportion.
    bool seek(std::int64_t frame);
    bool seeksQuickly() const { return m_seekable; }
    // The file is shorter now than when it was opened: another program cut it short.
    bool shrank() const;

private:
    SNDFILE* m_file = nullptr;
    os::File m_fd; // outlives m_file, which reads through it
    WaveFormat m_format;
    SoundTags m_tags;
    bool m_seekable = false;
    std::int64_t m_cursor = 0;    // the next frame a read returns
    std::int64_t m_openedSize = 0; // bytes, when opened
    std::vector<short> m_scratch; // 8-bit files are read as 16-bit and narrowed
};

} // namespace mci
