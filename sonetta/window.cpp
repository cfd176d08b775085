// The strip's geometry, its two display options, Minimize and Exit.
//
// Every position comes from the controls' current sizes: W and H are PlayBtn's
// width and height, T the slider's height and P the panel's (T + 6).

#include "sonetta/sonetta.h"

namespace {

int W() { return Form1->PlayBtn->Width; }
int H() { return Form1->PlayBtn->Height; }
int P() { return Form1->Panel1->Height; }

} // namespace

void TForm1::LayOutStrip()
{
    Mode2Btn->Visible = false;
    const struct {
        TBitBtn* button;
        int left;
    } places[] = {
        {PlayBtn, 0},
        {StopBtn, W()},
        {RewBtn, 2 * W()},
        {Mode1Btn, 3 * W() + 3},
        {Mode2Btn, 3 * W() + 3},
        {MinimBtn, 4 * W() + 3},
        {ExitBtn, 5 * W() + 3},
    };
    for (const auto& place : places) {
        place.button->Left = place.left;
        place.button->Top = 0;
    }
}

void TForm1::LayOutSliderRow()
{
    TrackBar1->Left = PlayBtn->Left + 3;
    TrackBar1->Top = StopBtn->Top + StopBtn->Height + 4;
    TrackBar1->Width = 6 * W() - 5;
    Panel1->Left = PlayBtn->Left;
    Panel1->Top = StopBtn->Top + StopBtn->Height;
    Panel1->Width = 6 * W() + 3;
    Panel1->Height = TrackBar1->Height + 6;
    // The panel shows as a raised frame around the slider.
    Panel1->SendToBack();
    TrackBar1->BringToFront();
}

void TForm1::ApplySliderOption()
{
    if (ShowSlider) {
        Slider1->Checked = true;
        TrackBar1->Visible = true;
        Timer1->Enabled = true;
        Panel1->Visible = true;
        ClientWidth = ButtonCount * W() + 3;
        // One row more than buttons and panel need, in the window's colour.
        ClientHeight = H() + P() + 1;
        Color = clBtnFace;
    } else {
        Slider1->Checked = false;
        TrackBar1->Visible = false;
        Timer1->Enabled = false;
        Panel1->Visible = false;
        ClientWidth = ButtonCount * W() + 3;
        ClientHeight = H();
        Color = clActiveCaption;
    }
}

void TForm1::Mode1BtnClick(TObject*)
{
    MoveMode = true;
    // The focus stays on Mode, on the button that takes its place.
    if (ActiveControl == Mode1Btn) {
        Mode2Btn->Visible = true;
        PassFocus(Mode1Btn, Mode2Btn);
    }
    Mode1Btn->Visible = false;
    Mode2Btn->Visible = true;
    Mode2Btn->Enabled = true;
    BorderStyle = bsSingle;
    BorderIcons = TBorderIcons();
    ClientHeight = ShowSlider ? H() + P() : H();
    ClientWidth = ButtonCount * W() + 3;
}

void TForm1::Mode2BtnClick(TObject*)
{
    MoveMode = false;
    if (ActiveControl == Mode2Btn) {
        Mode1Btn->Visible = true;
        PassFocus(Mode2Btn, Mode1Btn);
    }
    Mode2Btn->Visible = false;
    Mode1Btn->Visible = true;
    Mode1Btn->Enabled = true;
    BorderStyle = bsNone;
    ClientHeight = ShowSlider ? H() + P() : H();
    ClientWidth = ButtonCount * W() + 3;
}

void TForm1::Slider1Click(TObject*)
{
    // The height changes relative to the current one, so a window made 42 high
    // shrinks to 18 and grows back to 42.
    if (ShowSlider) {
        Color = clActiveCaption;
        ShowSlider = false;
        Slider1->Checked = false;
        TrackBar1->Visible = false;
        Timer1->Enabled = false;
        Panel1->Visible = false;
        ClientHeight = ClientHeight - P();
    } else {
        Color = clBtnFace;
        ShowSlider = true;
        Slider1->Checked = true;
        TrackBar1->Visible = true;
        Timer1->Enabled = true;
        Panel1->Visible = true;
        ClientWidth = ButtonCount * W() + 3;
        ClientHeight = ClientHeight + P();
    }
}

void TForm1::MinimBtnClick(TObject*)
{
    Application->Minimize();
}

void TForm1::ExitBtnClick(TObject*)
{
    if (FileOpened) {
        MediaPlayer1->Stop();
        // Nothing plays any more, and the strip says so also when the settings
        // cannot be written below and the program goes on.
        ShowStopped();
    }
    // Settings that cannot be written leave this handler here, for the error box:
    // the program goes on, and the user may press Exit again once the folder can
    // be written. The window system's close ends the program without writing.
    SaveSettings();
    Application->Terminate();
}
