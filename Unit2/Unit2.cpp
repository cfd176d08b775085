#include "Unit2/Unit2.h"

#include "sonetta/program.h"
#include "sonetta/sonetta.h"

const char* const kHomePage = "https://sonetta.example.org/";

TForm2* Form2 = nullptr;

TForm2::TForm2(TComponent* AOwner) : TForm(AOwner)
{
    Caption = "About Sonetta";
    BorderStyle = bsDialog;
    BorderIcons = TBorderIcons();
    Position = poScreenCenter;
    Font = TFont{"MS Sans Serif", 11, clWindowText, false};
    Left = 291;
    Top = 138;
    ClientWidth = 323;
    ClientHeight = 340;

    // Created in painting order; okbtn and Edit1 are the focus stops, in that order.
    auto place = [](TControl* control, int left, int top) {
        control->Left = left;
        control->Top = top;
    };
    Image1 = make<TImage>();
    place(Image1, 40, 32);
    Image1->AutoSize = true;
    Image1->Picture = ":/sonetta/sonetta.ico";
    Image2 = make<TImage>();
    place(Image2, 112, 40);
    Image2->AutoSize = true;
    Image2->Picture = ":/sonetta/strip.bmp";
    Image3 = make<TImage>();
    place(Image3, 256, 32);
    Image3->AutoSize = true;
    Image3->Picture = ":/sonetta/sonetta.ico";

    label1 = make<TLabel>();
    place(label1, 120, 8);
    label1->Font = TFont{"MS Sans Serif", 16, clBlack, false};
    label1->Caption = ProgramName();
    Label8 = make<TLabel>();
    place(Label8, 42, 166);
    Label8->Caption = "Visit the Sonetta and Rondelle WWW info page at ";
    Label9 = make<TLabel>();
    place(Label9, 69, 219);
    Label9->Caption = "for new versions and development plans.";

    Bevel1 = make<TBevel>();
    place(Bevel1, 9, 9);
    Bevel1->Width = 304;
    Bevel1->Height = 322;
    Bevel1->Shape = bsBox;
    Bevel1->Style = bsLowered;

    okbtn = make<TBitBtn>();
    place(okbtn, 121, 294);
    okbtn->Width = 89;
    okbtn->Height = 25;
    okbtn->Caption = "OK";
    okbtn->NumGlyphs = 2;
    okbtn->AccessibleName = "OK";
    okbtn->OnClick = [this](TObject* Sender) { okbtnClick(Sender); };

    Edit1 = make<TEdit>();
    place(Edit1, 32, 188);
    Edit1->Width = 262;
    Edit1->Height = 24;
    Edit1->Font = TFont{"MS Sans Serif", 13, clBlack, true};
    Edit1->ReadOnly = true;
    Edit1->Text = kHomePage;
    Edit1->AccessibleName = "Information page address";

    // However the window is closed, it goes the way of OK, so the strip never
    // stays disabled behind a hidden About window.
    OnClose = [this](TObject* Sender) { okbtnClick(Sender); };
}

void TForm2::okbtnClick(TObject*)
{
    // The strip first: hiding the active About window passes the activation to
    // the first enabled window, which must then be the strip.
    Form1->Enabled = true;
    Form2->Hide();
}
