// The right-click menu: Open... (and a file dropped on the strip), Save As...
// with its byte-for-byte copy, and About....

#include "sonetta/sonetta.h"

#include "Unit2/Unit2.h"
#include "vcl/exceptions.h"
#include "vcl/file_stream.h"
#include "vcl/system.h"
#include "vcl/work_progress.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

namespace {

// The copy runs through one buffer of at most this many bytes.
constexpr std::int64_t kCopyBufferSize = 61440;

} // namespace

void TForm1::popproc(TObject*)
{
    SaveAs1->Visible = FileOpened;
    Mixer1->Visible = MixerCommand != "none";
}

void TForm1::O1Click(TObject*)
{
    // The dialog proposes its own last choice again; before it has one, it starts
    // where the file that is open is, else in the folder used last.
    OpenDialog1->InitialDir = FileOpened ? ExtractFileDir(MediaPlayer1->FileName) : LastFolder;
    StopForOpen();
    OpenChosenFile(OpenDialog1->Execute() ? OpenDialog1->FileName.get() : "");
}

void TForm1::FormDropFile(TObject*, const std::string& FileName)
{
    // A file dropped on the strip is opened as one chosen with Open... is.
    StopForOpen();
    OpenChosenFile(FileName);
}

void TForm1::StopForOpen()
{
    if (FileOpened) {
        MediaPlayer1->Stop();
        ShowStopped();
    } else {
        PlayBtn->Enabled = false;
        StopBtn->Enabled = false;
    }
}

void TForm1::OpenChosenFile(const std::string& name)
{
    TrackBar1->Hint = name;
    if (name.empty())
        return;
    if (FileOpened)
        MediaPlayer1->Stop();
    ShowPlaying();
    OpenAndPlay(name);
}

void TForm1::SaveAs1Click(TObject*)
{
    MediaPlayer1->Stop();
    const std::string source = MediaPlayer1->FileName;
    MediaPlayer1->Close();
    ShowStopped();
    // Likewise: the first copy is proposed beside its source.
    SaveDialog1->InitialDir = ExtractFileDir(source);
    const std::string target = SaveDialog1->Execute() ? SaveDialog1->FileName.get() : "";
    if (!target.empty())
        LastFolder = ExtractFileDir(target);

    // The source is opened again whatever became of the copy; a failed copy is
    // reported after that.
    std::exception_ptr copyFailure;
    if (!target.empty()) {
        try {
            CopyWaveFile(source, target);
        } catch (...) {
            copyFailure = std::current_exception();
        }
    }
    try {
        MediaPlayer1->Open();
        FileOpened = true;
        TrackBar1->Hint = target;
    } catch (const EMCIDeviceError& e) {
        // Opening does not take the sound output, so the source failed to open
        // because it has gone, been replaced or damaged: say so, as any failed
        // open does, and offer nothing until a file opens.
        FileOpened = false;
        ShowOpenFailure(source, e.Message());
        ShowNothingOpen();
    } catch (const EAbort&) {
        // The open again was cancelled: nothing is open, and no box says so.
        FileOpened = false;
        ShowNothingOpen();
        throw;
    }
    if (copyFailure)
        std::rethrow_exception(copyFailure);
}

void CopyWaveFile(const std::string& source, const std::string& target)
{
    // The copy runs in the background while the strip waits, as it does for a
    // box; after half a second a window shows how far it is and offers Cancel.
    // The copy keeps its own names: a cancelled one may still finish its last
    // call after the command has returned.
    RunWithProgress(target, [source, target](TWorkProgress& Progress) {
        TFileStream Source(source, fmOpenRead | fmShareExclusive);
        // The target keeps its old content until the copy is complete wherever
        // that is possible; where it is written in place, its space is claimed
        // before a byte of it changes, so that a full disk destroys nothing.
        TFileStream Target(target, fmCreate | fmShareExclusive);
        const std::int64_t size = Source.Size();
        Progress.Start(size, Target.Staged());
        Target.Reserve(size);
        std::vector<char> buffer(static_cast<std::size_t>(std::min(size, kCopyBufferSize)));
        for (std::int64_t remaining = size; remaining > 0;) {
            const std::int64_t chunk = std::min<std::int64_t>(remaining, static_cast<std::int64_t>(buffer.size()));
            Source.ReadBuffer(buffer.data(), chunk);
            // A Cancel ends the copy here, as a failed write would.
            Progress.Step(chunk);
            Target.WriteBuffer(buffer.data(), chunk);
            remaining -= chunk;
        }
        Target.Commit();
    });
}

void TForm1::About1Click(TObject*)
{
    Form1->Enabled = false;
    Application->NormalizeTopMosts();
    Form2->Show();
}
