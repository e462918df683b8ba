#include "gui/nums_section_form.h"

#include "gui/progress_form.h"
#include "ui_nums_section_form.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <exception>

namespace qunfa {

namespace {
constexpr int kTreeIdRole = Qt::UserRole;
}

TNumsSectionForm::TNumsSectionForm(QWidget *parent, Workspace &ws, MessageSeam &seam)
    : QDialog(parent), ui(std::make_unique<Ui::TNumsSectionForm>()), m_ws(ws), m_seam(seam)
{
    ui->setupUi(this);
    GroupBox1 = ui->GroupBox1;
    RadioButton1 = ui->RadioButton1;
    RadioButton2 = ui->RadioButton2;
    RadioButton3 = ui->RadioButton3;
    Label1 = ui->Label1;
    TreeView1 = ui->TreeView1;
    Label2 = ui->Label2;
    Label4 = ui->Label4;
    ListBox1 = ui->ListBox1;
    Label5 = ui->Label5;
    Button1 = ui->Button1;
    Button2 = ui->Button2;

    // The chosen node stays marked while the list has the focus.
    QPalette treePalette = TreeView1->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        treePalette.setColor(QPalette::Inactive, role, treePalette.color(QPalette::Active, role));
    TreeView1->setPalette(treePalette);

    connect(TreeView1, &QTreeWidget::itemSelectionChanged, this,
            [this] { guarded([this] { TreeView1Change(selectedNode()); }); });
    for (QRadioButton *radio : {RadioButton1, RadioButton2, RadioButton3})
        connect(radio, &QRadioButton::clicked, this, [this] { guarded([this] { RadioButton3Click(); }); });
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, [this] { guarded([this] { ListBox1Click(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] {
        guarded([this] { Button1Click(); });
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    ListBox1->installEventFilter(this);

    guarded([this] { FormCreate(); });
}

TNumsSectionForm::~TNumsSectionForm() = default;

void TNumsSectionForm::guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        m_seam.error(QString::fromUtf8(e.what()));
    }
}

void TNumsSectionForm::FormCreate()
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    if (QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    TreeView1->clear();
    for (const RegionNode &province : loadRegions(m_ws.connection)) {
        auto *root = new QTreeWidgetItem(TreeView1, {province.name});
        root->setData(0, kTreeIdRole, province.id);
        for (const RegionNode &city : province.cities) {
            auto *child = new QTreeWidgetItem(root, {city.name});
            child->setData(0, kTreeIdRole, city.id);
        }
    }
}

QTreeWidgetItem *TNumsSectionForm::selectedNode() const
{
    const QList<QTreeWidgetItem *> selected = TreeView1->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

Carrier TNumsSectionForm::checkedCarrier() const
{
    if (RadioButton2->isChecked())
        return Carrier::Mobile;
    if (RadioButton3->isChecked())
        return Carrier::Unicom;
    return Carrier::All;
}

void TNumsSectionForm::TreeView1Change(QTreeWidgetItem *node)
{
    if (!node)
        return;
    const int level = node->parent() ? 1 : 0;
    const QStringList sections =
        loadSections(m_ws.connection, level, node->data(0, kTreeIdRole).toLongLong(), checkedCarrier());
    m_refilling = true;
    ListBox1->clear();
    ListBox1->addItems(sections);
    m_refilling = false;
    m_selected.clear();
    // The selection went with the old items; say so instead of showing the old summary.
    showSelectionSummary(0);
    Label4->setText(QStringLiteral("[共有%1个号段]").arg(ListBox1->count()));
}

void TNumsSectionForm::RadioButton3Click()
{
    // Without a chosen node the list stays as it is.
    TreeView1Change(selectedNode());
}

QSet<int> TNumsSectionForm::selectedRows() const
{
    QSet<int> rows;
    for (const QModelIndex &index : ListBox1->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    return rows;
}

void TNumsSectionForm::ListBox1Click()
{
    if (m_refilling)
        return;
    QSet<int> now = selectedRows();
    if (now.size() > kMaxSections) {
        // Drop what this click added (one item, or all of a select-all); the
        // sections chosen before stay.
        m_refilling = true;
        for (int row : now)
            if (!m_selected.contains(row))
                ListBox1->item(row)->setSelected(false);
        m_refilling = false;
        m_seam.inform(sectionCapNotice(), kSectionCapCaption);
        now = selectedRows();
    }
    m_selected = now;
    showSelectionSummary(now.size());
}

void TNumsSectionForm::showSelectionSummary(qsizetype count)
{
    Label5->setText(QStringLiteral("[已选中%1个号段，共可生成%2个号码]").arg(count).arg(count * kNumbersPerSection));
}

void TNumsSectionForm::FormResize()
{
    m_columns = ListBox1->width() / 80 + 1;
    const int columnWidth = qMax(1, ListBox1->contentsRect().width() / m_columns);
    ListBox1->setGridSize(QSize(columnWidth, ListBox1->fontMetrics().height() + 2));
}

void TNumsSectionForm::reject()
{
    if (!m_running)
        QDialog::reject();
}

bool TNumsSectionForm::eventFilter(QObject *watched, QEvent *event)
{
    // The list follows the dialog's size through the layout; its own resize is the moment to recount.
    if (watched == ListBox1 && event->type() == QEvent::Resize)
        FormResize();
    return QDialog::eventFilter(watched, event);
}

void TNumsSectionForm::Button1Click()
{
    QStringList prefixes;
    for (int row = 0; row < ListBox1->count(); ++row)
        if (ListBox1->item(row)->isSelected())
            prefixes << ListBox1->item(row)->text();

    qint64 generated = 0;
    {
        // The progress window pumps messages; the dialog behind it must not be worked meanwhile.
        m_running = true;
        setEnabled(false);
        auto *progress = new TProgressForm(this, true, true);
        auto restore = qScopeGuard([this, progress] {
            progress->Close();
            setEnabled(true);
            m_running = false;
        });
        progress->setWindowTitle(QStringLiteral("导入进度"));
        progress->Label1->setText(QStringLiteral("开始导入..."));
        progress->ProgressBar1->setMaximum(int(prefixes.size() * kNumbersPerSection));
        progress->showAndPaint();
        ProgressWindowSink sink(progress);
        generated = generateSectionNumbers(m_ws, prefixes, sink, m_seam);
    }
    m_seam.inform(generatedSummary(generated));
}

} // namespace qunfa
