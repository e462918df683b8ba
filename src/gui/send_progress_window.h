#pragma once
// The send run's progress window: TProgressForm behind the engine's SendWindow.
#include "sending/send_engine.h"

class QWidget;

namespace qunfa {

// Opens a TProgressForm owned by owner, centred on the desktop and on top.
SendWindowFactory progressFormFactory(QWidget *owner);

} // namespace qunfa
