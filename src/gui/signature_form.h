#pragma once
// 短信签名: the signature every message gets (first or last, required or
// not) and the opt-out text appended to it, kept in config.dat.
#include "core/app_paths.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace qunfa {

class MessageSeam;

class TSignatureForm : public QDialog {
    Q_OBJECT
public:
    TSignatureForm(QWidget *parent, AppPaths paths, MessageSeam &seam);

    // The controls, by their objectName.
    QLineEdit *signatureEdit;
    QRadioButton *firstButton, *lastButton;
    QCheckBox *requiredBox, *optOutBox;
    QLineEdit *optOutEdit;

private:
    void save();
    AppPaths m_paths;
    MessageSeam &m_seam;
};

} // namespace qunfa
