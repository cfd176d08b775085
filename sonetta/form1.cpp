// The main window as designed: its properties, its components and which handler
// each event runs.

#include "sonetta/program.h"
#include "sonetta/sonetta.h"

// Builds the main window in code instead of loading a form description. The constructor creates
// the components, sets their properties and binds their events, while the globals above it start
// with values meaning that nothing is open yet. Buttons and menu items come from makeButton and
// makeItem, and both pass a member function through handler, which turns it into an event bound to
// this form. Components used by later lines have to be made first, notably the popup menu.
TForm1* Form1 = nullptr;

bool FileOpened = false;
bool ShowSlider = false;
bool MoveMode = false;
int ButtonCount = 6;
std::string MixerCommand = "none";
bool StartedFromCommandLine = false;
bool ExitAfterPlay = false;
std::string LastFolder;

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner)
{
    Caption = ProgramName();
    BorderStyle = bsNone;
    BorderIcons = TBorderIcons();
    FormStyle = fsStayOnTop;
    Font = TFont{"MS Sans Serif", 11, clWindowText, false};
    Icon = ":/sonetta/sonetta.ico";
    // The designed place and size; FormCreate replaces both before the first showing.
    Left = 335;
    Top = 201;
    ClientWidth = 427;
    ClientHeight = 278;

    MediaPlayer1 = make<TMediaPlayer>();
    MediaPlayer1->Visible = false;
    MediaPlayer1->DeviceType = dtWaveAudio;
    MediaPlayer1->OnNotify = handler(&TForm1::medianotify);

    // Created in focus order.
    PlayBtn = makeButton(":/sonetta/play.bmp", "Play", &TForm1::PlayBtnClick);
    StopBtn = makeButton(":/sonetta/stop.bmp", "Stop", &TForm1::StopBtnClick);
    RewBtn = makeButton(":/sonetta/rew.bmp", "Rewind", &TForm1::RewBtnClick);
    // The two Mode buttons share their tooltip; a screen reader says what each does.
    Mode1Btn = makeButton(":/sonetta/mode1.bmp", "Show title bar", &TForm1::Mode1BtnClick);
    Mode2Btn = makeButton(":/sonetta/mode2.bmp", "Hide title bar", &TForm1::Mode2BtnClick);
    MinimBtn = makeButton(":/sonetta/minim.bmp", "Minimize", &TForm1::MinimBtnClick);
    ExitBtn = makeButton(":/sonetta/exit.bmp", "Exit", &TForm1::ExitBtnClick);
    Mode1Btn->Hint = "Mode";
    Mode2Btn->Hint = "Mode";
    MinimBtn->Hint = "Minimize";
    ExitBtn->Hint = "Exit";
    // Just the four buttons given a Hint above are listed; Play, Stop and Rewind have no tooltip
    // text.
    for (TBitBtn* button : {Mode1Btn, Mode2Btn, MinimBtn, ExitBtn}) {
        button->ShowHint = true;
        button->ParentShowHint = false;
    }

    // Must exist before the first makeItem call, which adds to it through this member; the track
    // bar and the form share the same menu further down.
    valikko = make<TPopupMenu>();
    valikko->OnPopup = handler(&TForm1::popproc);
    O1 = makeItem("Open...", &TForm1::O1Click);
    SaveAs1 = makeItem("Save As...", &TForm1::SaveAs1Click);
    // Never shown: no mixer command is ever configured, so it has nothing to run.
    Mixer1 = makeItem("Mixer...", nullptr);
    Slider1 = makeItem("Slider", &TForm1::Slider1Click);
    Slider1->Checkable = true;
    About1 = makeItem("About...", &TForm1::About1Click);

    OpenDialog1 = make<TOpenDialog>();
    OpenDialog1->Filter = "Windows PCM Waveform |*.WAV";
    OpenDialog1->DefaultExt = "WAV";
    OpenDialog1->FileEditStyle = fsEdit;
    SaveDialog1 = make<TSaveDialog>();
    SaveDialog1->Filter = "Windows PCM Waveform|*.WAV";
    SaveDialog1->DefaultExt = "WAV";
    SaveDialog1->FileEditStyle = fsEdit;
    SaveDialog1->FileName = "sound1.wav";

    TrackBar1 = make<TTrackBar>();
    TrackBar1->AccessibleName = "Position";
    TrackBar1->Orientation = trHorizontal;
    TrackBar1->Height = 18;
    TrackBar1->Max = 10;
    TrackBar1->Position = 0;
    TrackBar1->Frequency = 1;
    TrackBar1->TickStyle = tsNone;
    TrackBar1->TickMarks = tmBottomRight;
    TrackBar1->SelStart = 0;
    TrackBar1->SelEnd = 0;
    TrackBar1->PopupMenu = valikko;
    TrackBar1->ShowHint = true;
    TrackBar1->ParentShowHint = false;
    // Bound after Max and Position are set, so those first assignments cannot run slidechange.
    TrackBar1->OnChange = handler(&TForm1::slidechange);
    TrackBar1->OnEnter = handler(&TForm1::SlideFocus);
    TrackBar1->OnValueText = [](TTrackBar* Sender) { return PositionText(Sender->Position, Sender->Max); };

    Timer1 = make<TTimer>();
    Timer1->Interval = 100;
    Timer1->OnTimer = handler(&TForm1::ontimer);

    Panel1 = make<TPanel>();
    Panel1->Caption = "Panel1";

    PopupMenu = valikko;
    // Focus starts on Stop although Play comes first in the focus order; the button has to be
    // created before this line.
    ActiveControl = StopBtn;
    OnCreate = handler(&TForm1::FormCreate);
    // A lambda rather than handler, because this event also passes a file name and handler takes
    // only methods with a single TObject* parameter.
    OnDropFile = [this](TObject* Sender, const std::string& FileName) { FormDropFile(Sender, FileName); };
}

TNotifyEvent TForm1::handler(void (TForm1::*method)(TObject*))
{
    // Mixer1 passes null; an empty event stands for that, since calling through a null member
    // pointer is undefined.
    if (!method)
        return nullptr;
    // The closure holds a bare this, so the form must outlive whatever can still fire the event.
    return [this, method](TObject* Sender) { (this->*method)(Sender); };
}

TBitBtn* TForm1::makeButton(const char* glyph, const char* name, void (TForm1::*onClick)(TObject*))
{
    auto* button = make<TBitBtn>();
    button->Width = 17;
    button->Height = 17;
    // The picture holds two images side by side: 28 columns give 14 for the enabled image and 14
    // for the disabled one, which fits the 17-pixel width.
    button->NumGlyphs = 2;
    button->Glyph = glyph;
    button->AccessibleName = name;
    button->OnClick = handler(onClick);
    return button;
}

TMenuItem* TForm1::makeItem(const char* caption, void (TForm1::*onClick)(TObject*))
{
    auto* item = make<TMenuItem>();
    item->Caption = caption;
    item->OnClick = handler(onClick);
    valikko->Add(item);
    return item;
}
