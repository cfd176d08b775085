#pragma once

#include "vcl/bevel.h"
#include "vcl/bit_btn.h"
#include "vcl/edit.h"
#include "vcl/form.h"
#include "vcl/image.h"
#include "vcl/label.h"

// The address of the product's information page, shown in the About window.
extern const char* const kHomePage;

// The About window: name and version, the icon, a picture of the strip and the
// address of the information page, with one OK button.
class TForm2 : public TForm {
public:
    explicit TForm2(TComponent* AOwner);

    TBitBtn* okbtn;
    TImage* Image1;
    TImage* Image2;
    TImage* Image3;
    TLabel* label1;
    TLabel* Label8;
    TEdit* Edit1;
    TLabel* Label9;
    TBevel* Bevel1;

    void okbtnClick(TObject* Sender);
};

extern TForm2* Form2;
