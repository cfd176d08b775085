#include "mci/sound_file.h"

#include "os/file.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace mci {
namespace {

// The range of rates and channel counts that the output layer converts from.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 768000;
constexpr int kMaxChannels = 8;
constexpr std::int64_t kScratchFrames = 4096;

bool isWaveContainer(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
        return true;
    default:
        return false;
    }
}

SampleLayout layoutFor(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
        return SampleLayout::U8;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        return SampleLayout::S32;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return SampleLayout::F32;
    default:
        // 16-bit PCM and every compressed encoding (u-law, A-law, ADPCM, GSM).
        return SampleLayout::S16;
    }
}

// A file that libsndfile refused: damaged when it claims to be a waveform file,
// otherwise it is something else altogether (a text, an AVI, ...).
Error classifyRefusal(int fd)
{
    char head[12] = {};
    const ssize_t n = pread(fd, head, sizeof head, 0);
    if (n < 4)
        return Error::NotWaveform;
    if (std::memcmp(head, "riff", 4) == 0)
        return Error::DamagedFile; // Wave64 starts with a GUID that begins so
    if (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0) {
        if (n < static_cast<ssize_t>(sizeof head) || std::memcmp(head + 8, "WAVE", 4) == 0)
            return Error::DamagedFile;
    }
    return Error::NotWaveform;
}

Error errorFromErrno(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return Error::FileNotFound;
    case EACCES:
    case EPERM:
        return Error::AccessDenied;
    case EISDIR:
        return Error::IsDirectory;
    case EINVAL:
        return Error::NotRegularFile;
    default:
        return Error::ReadFailed;
    }
}

} // namespace

int WaveFormat::bytesPerSample() const
{
    switch (layout) {
    case SampleLayout::U8: return 1;
    case SampleLayout::S16: return 2;
    case SampleLayout::S32:
    case SampleLayout::F32: return 4;
    }
    return 2;
}

SoundFile::~SoundFile() { close(); }

void SoundFile::close()
{
    if (m_file)
        sf_close(m_file);
    m_file = nullptr;
    // libsndfile was told to leave the descriptor open: it closes after.
    m_fd = {};
    m_format = {};
    m_tags = {};
    m_seekable = false;
    m_cursor = 0;
    m_openedSize = 0;
}

Error SoundFile::open(const std::string& path)
{
    close();
    if (path.empty())
        return Error::NoFileName;

    // A FIFO or a device would block or never end: only a regular file is
    // opened, without waiting, and links are followed by the program's own
    // rule for shared folders.
    int reason = 0;
    std::optional<os::File> opened = os::openForReading(path, os::Sharing::Ignored, &reason);
    if (!opened)
        return errorFromErrno(reason);
    const std::optional<std::int64_t> size = opened->size();
    if (!size)
        return Error::ReadFailed;
    if (*size == 0)
        return Error::EmptyFile;
    const int fd = opened->descriptor();

    SF_INFO info {};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!file) {
        const int sfError = sf_error(nullptr);
        Error error = sfError == SF_ERR_UNRECOGNISED_FORMAT ? classifyRefusal(fd) : Error::DamagedFile;
        if (sfError == SF_ERR_SYSTEM)
            error = Error::ReadFailed;
        return error;
    }

    Error error = Error::None;
    if (!isWaveContainer(info.format))
        error = Error::NotWaveform;
    else if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < kMinSampleRate
             || info.samplerate > kMaxSampleRate)
        error = Error::UnsupportedFormat;
    else if (info.frames < 0)
        error = Error::DamagedFile;
    if (error != Error::None) {
        sf_close(file);
        return error;
    }

    m_file = file;
    m_fd = std::move(*opened);
    m_format.sampleRate = info.samplerate;
    m_format.channels = info.channels;
    m_format.layout = layoutFor(info.format);
    m_format.frames = info.frames;
    m_seekable = info.seekable != 0;
    const auto tag = [file](int which) {
        const char* text = sf_get_string(file, which);
        return std::string(text ? text : "");
    };
    m_tags = {tag(SF_STR_TITLE), tag(SF_STR_ARTIST), tag(SF_STR_ALBUM)};
    m_cursor = 0;
    m_openedSize = *size;
    if (m_format.layout == SampleLayout::U8 || !m_seekable)
        m_scratch.resize(static_cast<std::size_t>(kScratchFrames * info.channels));
    else
        m_scratch.clear();
    return Error::None;
}

std::int64_t SoundFile::read(std::byte* out, std::int64_t frames)
{
    if (!m_file || frames <= 0)
        return m_file ? 0 : -1;
    sf_count_t got = 0;
    switch (m_format.layout) {
    case SampleLayout::S16:
        got = sf_readf_short(m_file, reinterpret_cast<short*>(out), frames);
        break;
    case SampleLayout::S32:
        got = sf_readf_int(m_file, reinterpret_cast<int*>(out), frames);
        break;
    case SampleLayout::F32:
        got = sf_readf_float(m_file, reinterpret_cast<float*>(out), frames);
        break;
    case SampleLayout::U8: {
        // libsndfile has no 8-bit reader; a 16-bit read of 8-bit data is exact
        // (the sample in the high byte), so narrowing it gives the file's bytes.
        auto* dst = reinterpret_cast<unsigned char*>(out);
        while (got < frames) {
            const sf_count_t want = std::min<sf_count_t>(frames - got, kScratchFrames);
            const sf_count_t n = sf_readf_short(m_file, m_scratch.data(), want);
            if (n <= 0)
                break;
            const std::size_t samples = static_cast<std::size_t>(n * m_format.channels);
            for (std::size_t i = 0; i < samples; ++i)
                *dst++ = static_cast<unsigned char>((m_scratch[i] >> 8) + 128);
            got += n;
            if (n < want)
                break;
        }
        break;
    }
    }
    if (got == 0 && sf_error(m_file) != SF_ERR_NO_ERROR)
        return -1;
    m_cursor += got;
    return got;
}

bool SoundFile::shrank() const
{
    const std::optional<std::int64_t> size = m_fd.size();
    return size && *size < m_openedSize;
}

bool SoundFile::seek(std::int64_t frame)
{
    if (!m_file || frame < 0)
        return false;
    if (m_seekable) {
        if (sf_seek(m_file, frame, SEEK_SET) != frame)
            return false;
        m_cursor = frame;
        return true;
    }
    if (frame < m_cursor) {
        // Back to the start: open the same descriptor afresh.
        SF_INFO info {};
        sf_close(m_file);
        m_file = nullptr;
        if (!m_fd.seek(0) || !(m_file = sf_open_fd(m_fd.descriptor(), SFM_READ, &info, SF_FALSE)))
            return false;
        m_cursor = 0;
    }
    while (m_cursor < frame) {
        const sf_count_t want = std::min<sf_count_t>(frame - m_cursor, kScratchFrames);
        const sf_count_t n = sf_readf_short(m_file, m_scratch.data(), want);
        if (n <= 0)
            return false;
        m_cursor += n;
    }
    return true;
}

} // namespace mci
