/*
 * Edits the signature and opt-out hint that go with each message. The constructor builds the
 * dialog in code and fills it from the stored settings; pressing OK leads to save(), which tidies
 * the input, checks it, writes it back and only then closes the dialog. Cancel closes it without
 * writing anything.
 */
#include "gui/signature_form.h"

#include "core/error.h"
#include "core/message_seam.h"
#include "sending/message_frame.h"
#include "storage/settings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qunfa {

TSignatureForm::TSignatureForm(QWidget *parent, AppPaths paths, MessageSeam &seam)
    : QDialog(parent), m_paths(std::move(paths)), m_seam(seam)
{
    setObjectName(QStringLiteral("SignatureForm"));
    setWindowTitle(QStringLiteral("短信签名"));
    const MessageFrameValues v = Settings(m_paths).messageFrame();

    signatureEdit = new QLineEdit(v.signature, this);
    signatureEdit->setObjectName(QStringLiteral("SignatureEdit"));
    signatureEdit->setPlaceholderText(QStringLiteral("公司名，发送时为【公司名】"));
    firstButton = new QRadioButton(QStringLiteral("放在最前"), this);
    firstButton->setObjectName(QStringLiteral("FirstButton"));
    lastButton = new QRadioButton(QStringLiteral("放在最后"), this);
    // Both radio buttons have this dialog as parent, which makes them exclusive, so checking one
    // is enough.
    lastButton->setObjectName(QStringLiteral("LastButton"));
    (v.signatureLast ? lastButton : firstButton)->setChecked(true);
    requiredBox = new QCheckBox(QStringLiteral("短信没有签名时先询问"), this);
    requiredBox->setObjectName(QStringLiteral("RequiredBox"));
    requiredBox->setChecked(v.signatureRequired);
    optOutBox = new QCheckBox(QStringLiteral("每条短信后附加退订提示"), this);
    optOutBox->setObjectName(QStringLiteral("OptOutBox"));
    optOutBox->setChecked(v.optOutTextOn);
    optOutEdit = new QLineEdit(v.optOutText, this);
    optOutEdit->setObjectName(QStringLiteral("OptOutEdit"));
    // The box was set before the connection below exists, so its toggled signal could not do this;
    // the starting state is set by hand.
    optOutEdit->setEnabled(v.optOutTextOn);
    connect(optOutBox, &QCheckBox::toggled, optOutEdit, &QWidget::setEnabled);

    auto *place = new QHBoxLayout;
    place->addWidget(firstButton);
    place->addWidget(lastButton);
    place->addStretch();
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("签名："), signatureEdit);
    form->addRow(QStringLiteral("位置："), place);
    form->addRow(QString(), requiredBox);
    form->addRow(QString(), optOutBox);
    form->addRow(QStringLiteral("退订提示："), optOutEdit);
    auto *note = new QLabel(QStringLiteral("签名和退订提示计入字数和条数；短信中已有的不再附加。"), this);
    note->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // Goes to save() and not straight to accept(), so that the dialog can stay open when the input
    // is refused or the write fails.
    connect(buttons, &QDialogButtonBox::accepted, this, &TSignatureForm::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);
}

void TSignatureForm::save()
{
    MessageFrameValues v;
    // signatureText() gives the signature with its brackets, and the settings hold it without
    // them: "【公司名】" loses its first character, then its last, leaving "公司名". An empty result is
    // handled apart because chopped(1) needs at least one character.
    const QString signature = signatureText(signatureEdit->text());
    v.signature = signature.isEmpty() ? QString() : signature.mid(1).chopped(1);
    v.signatureLast = lastButton->isChecked();
    v.signatureRequired = requiredBox->isChecked();
    v.optOutTextOn = optOutBox->isChecked();
    v.optOutText = optOutEdit->text().trimmed();
    // The text was trimmed, so one of spaces alone counts as empty too. It is refused only while
    // the hint is switched on.
    if (v.optOutTextOn && v.optOutText.isEmpty()) {
        m_seam.warn(Text(QStringLiteral("请填写退订提示，或不附加退订提示")));
        optOutEdit->setFocus();
        return;
    }
    // Reached with an empty text only when the hint is off; the default text is stored, so the
    // field is filled when the dialog is next opened.
    if (v.optOutText.isEmpty())
        v.optOutText = MessageFrameValues().optOutText;
    try {
        Settings(m_paths).setMessageFrame(v);
    } catch (const Error &e) {
        // The dialog stays open with the entries intact, so the operator can try again.
        m_seam.error(e.text());
        return;
    }
    accept();
}

} // namespace qunfa
