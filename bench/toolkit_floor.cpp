// The least a program on the same toolkit can do before its stream appears at
// the sound server, for bench/first_sound: the connection to the server starts
// at once, as the player's does, while the widgets application is made; the
// stream is made as soon as that application exists, and it plays a quiet tone
// from its first frame, so that bench/gui sees its first sound at the sink as
// it sees the players'. No window, no file, no settings: what the player takes
// beyond this is its own start-up.
//
// With --window, a window with a labelled button is made first, not shown, as
// a program whose file starts playing once its window has been made (the
// player's does, at the end of making its main window): the first widget
// brings in the toolkit's style and its accessibility bridge, which asks the
// session bus twice, and waits for the answers, before the widget is made.
//
// Usage: toolkit_floor [--window]   (plays a tone for a few seconds, then ends)

#include <QApplication>
#include <QPushButton>
#include <QWidget>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void signalLoop(pa_context*, void* loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

void signalLoopStream(pa_stream*, void* loop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

} // namespace

int main(int argc, char** argv)
{
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "toolkit_floor");
    pa_context_set_state_callback(context, signalLoop, loop);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop) < 0) {
        std::fputs("toolkit_floor: no sound server\n", stderr);
        return 1;
    }

    QApplication application(argc, argv);
    std::unique_ptr<QWidget> window;
    if (argc == 2 && std::strcmp(argv[1], "--window") == 0) {
        window = std::make_unique<QWidget>();
        window->resize(105, 17);
        auto* button = new QPushButton(QStringLiteral("Play"), window.get());
        button->setAccessibleName(QStringLiteral("Play"));
    }

    pa_threaded_mainloop_lock(loop);
    while (pa_context_get_state(context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            pa_threaded_mainloop_unlock(loop);
            std::fputs("toolkit_floor: no sound server\n", stderr);
            return 1;
        }
        pa_threaded_mainloop_wait(loop);
    }
    const pa_sample_spec spec{PA_SAMPLE_S16NE, 44100, 2};
    pa_stream* stream = pa_stream_new(context, "tone", &spec, nullptr);
    pa_stream_set_state_callback(stream, signalLoopStream, loop);
    pa_stream_set_write_callback(stream, [](pa_stream* s, size_t, void* l) { signalLoopStream(s, l); }, loop);
    pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr);
    // A few seconds of a quiet 441 Hz square wave, as the server asks for it:
    // 100 frames a period, and 1000 frames (4000 bytes) a chunk.
    std::vector<std::int16_t> tone(2 * 1000);
    for (size_t frame = 0; frame < 1000; ++frame)
        tone[2 * frame] = tone[2 * frame + 1] = frame % 100 < 50 ? 3000 : -3000;
    const size_t chunkBytes = tone.size() * sizeof tone[0];
    for (size_t written = 0; written < 44100u * 4 * 5;) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (!PA_STREAM_IS_GOOD(state))
            break;
        size_t room = state == PA_STREAM_READY ? pa_stream_writable_size(stream) : 0;
        if (room == static_cast<size_t>(-1))
            room = 0;
        // Whole periods, so that every chunk starts where the last one ended.
        const size_t chunk = std::min(room, chunkBytes) / 400 * 400;
        if (chunk == 0) {
            pa_threaded_mainloop_wait(loop);
            continue;
        }
        pa_stream_write(stream, tone.data(), chunk, nullptr, 0, PA_SEEK_RELATIVE);
        written += chunk;
    }
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    pa_context_disconnect(context);
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_context_unref(context);
    pa_threaded_mainloop_free(loop);
    return 0;
}
