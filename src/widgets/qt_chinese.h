#pragma once
// Qt's own texts in Chinese: standard buttons, file dialogs, context menus.
class QCoreApplication;

namespace qunfa {

// Installs Qt's Simplified Chinese catalogue; false when the system has none
// (the standard texts then stay English).
bool installQtChineseTranslations(QCoreApplication &app);

} // namespace qunfa
