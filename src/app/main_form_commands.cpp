// The commands that other subsystems carry out, routed from the main window.
#include "main_form.h"

namespace qunfa {

void TMainForm::NewSpeedButton1Click() {}
void TMainForm::NewSpeedButton3Click() {}
void TMainForm::Button1Click() {}
void TMainForm::N4Click() {}
void TMainForm::N5Click() {}
void TMainForm::N6Click() {}
void TMainForm::N7Click() {}
void TMainForm::N8Click() {}
void TMainForm::N10Click() {}
void TMainForm::MenuItem1Click() {}
void TMainForm::N9Click() {}
void TMainForm::MenuItem3Click() {}
void TMainForm::AccountItemClick() {}

} // namespace qunfa
