#pragma once
// Qt's own texts in Chinese: standard buttons, file dialogs, context menus.
class QCoreApplication;
class QFileDialog;

namespace qunfa {

// Installs Qt's Simplified Chinese catalogue, with the few texts it lacks,
// and makes Chinese the default locale of Qt's own widgets (file types,
// dates). False when the system has no catalogue (the standard texts then
// stay English).
bool installQtChineseTranslations(QCoreApplication &app);

// A file dialog of Qt's own that shows its dates in the default locale
// rather than the system's, like the rest of its texts.
void localizeFileDialog(QFileDialog &dialog);

} // namespace qunfa
