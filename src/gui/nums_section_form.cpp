/*
 * Lets the user pick number sections by region and carrier, then has all their numbers generated
 * into the send queue. Choosing a tree node or a carrier refills the section list and drops the
 * old selection; each later selection change is held to a cap before the summary label is updated.
 * The add button collects the selected rows, runs the generator behind a progress window and then
 * closes the dialog. Two flags tie this together: m_refilling mutes the selection handler while
 * code changes the list, and m_running keeps the dialog from being dismissed during a run.
 */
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
// Tree items keep their region id under this role; regionChanged reads it back to load the
// sections.
constexpr int kTreeIdRole = Qt::UserRole;
}

TNumsSectionForm::TNumsSectionForm(QWidget *parent, Workspace &ws, MessageSeam &seam)
    : QDialog(parent), ui(std::make_unique<Ui::TNumsSectionForm>()), m_ws(ws), m_seam(seam)
{
    ui->setupUi(this);
    carrierGroup = ui->GroupBox1;
    allCarriersRadio = ui->RadioButton1;
    mobileRadio = ui->RadioButton2;
    unicomRadio = ui->RadioButton3;
    citiesLabel = ui->Label1;
    regionTree = ui->TreeView1;
    sectionsLabel = ui->Label2;
    sectionCountLabel = ui->Label4;
    sectionList = ui->ListBox1;
    selectionLabel = ui->Label5;
    addButton = ui->Button1;
    cancelButton = ui->Button2;

    // The chosen node stays marked while the list has the focus.
    QPalette treePalette = regionTree->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        treePalette.setColor(QPalette::Inactive, role, treePalette.color(QPalette::Active, role));
    regionTree->setPalette(treePalette);

    connect(regionTree, &QTreeWidget::itemSelectionChanged, this,
            [this] { guarded([this] { regionChanged(selectedNode()); }); });
    for (QRadioButton *radio : {allCarriersRadio, mobileRadio, unicomRadio})
        connect(radio, &QRadioButton::clicked, this, [this] { guarded([this] { carrierChanged(); }); });
    connect(sectionList, &QListWidget::itemSelectionChanged, this, [this] { guarded([this] { sectionSelectionChanged(); }); });
    // accept follows the guarded call, so the dialog closes after a finished run and also after
    // one whose std::exception was shown.
    connect(addButton, &QPushButton::clicked, this, [this] {
        guarded([this] { addClicked(); });
        accept();
    });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Installed only once sectionList is set, because the filter compares against that pointer.
    sectionList->installEventFilter(this);

    // A std::exception while loading is shown through the seam and construction still completes,
    // with the nodes added so far.
    guarded([this] { fillRegionTree(); });
}

TNumsSectionForm::~TNumsSectionForm() = default;

// Stops a std::exception here, since one must not travel out of a slot into Qt's event loop.
void TNumsSectionForm::guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        m_seam.error(QString::fromUtf8(e.what()));
    }
}

void TNumsSectionForm::fillRegionTree()
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    if (QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Clearing first keeps a second call from listing the provinces twice.
    regionTree->clear();
    for (const RegionNode &province : loadRegions(regionData(m_ws, m_regions))) {
        auto *root = new QTreeWidgetItem(regionTree, {province.name});
        root->setData(0, kTreeIdRole, province.id);
        for (const RegionNode &city : province.cities) {
            auto *child = new QTreeWidgetItem(root, {city.name});
            child->setData(0, kTreeIdRole, city.id);
        }
    }
}

QTreeWidgetItem *TNumsSectionForm::selectedNode() const
{
    const QList<QTreeWidgetItem *> selected = regionTree->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

Carrier TNumsSectionForm::checkedCarrier() const
{
    if (mobileRadio->isChecked())
        return Carrier::Mobile;
    if (unicomRadio->isChecked())
        return Carrier::Unicom;
    return Carrier::All;
}

void TNumsSectionForm::regionChanged(QTreeWidgetItem *node)
{
    if (!node)
        return;
    // The tree has two depths: an item without a parent is a province (0), one with a parent a
    // city (1). The level tells loadSections which kind of id it is given.
    const int level = node->parent() ? 1 : 0;
    const QStringList sections =
        loadSections(regionData(m_ws, m_regions), level, node->data(0, kTreeIdRole).toLongLong(), checkedCarrier());
    // Selection signals raised while the items are replaced must not reach the summary or the cap
    // check. m_selected holds row numbers of the old list, so it is emptied as well.
    m_refilling = true;
    sectionList->clear();
    sectionList->addItems(sections);
    m_refilling = false;
    m_selected.clear();
    // The selection went with the old items; say so instead of showing the old summary.
    showSelectionSummary(0);
    sectionCountLabel->setText(QStringLiteral("[共有%1个号段]").arg(sectionList->count()));
}

void TNumsSectionForm::carrierChanged()
{
    // Without a chosen node the list stays as it is.
    regionChanged(selectedNode());
}

QSet<int> TNumsSectionForm::selectedRows() const
{
    QSet<int> rows;
    for (const QModelIndex &index : sectionList->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    return rows;
}

void TNumsSectionForm::sectionSelectionChanged()
{
    if (m_refilling)
        return;
    QSet<int> now = selectedRows();
    if (now.size() > kMaxSections) {
        // Drop what this click added (one item, or all of a select-all); the
        // sections chosen before stay.
        m_refilling = true;
        // With a cap of 4, rows 1 and 2 chosen before and a select-all over rows 0 to 5, this
        // clears 0, 3, 4 and 5. Each setSelected signals at once, so m_refilling must be set
        // around the loop.
        for (int row : now)
            if (!m_selected.contains(row))
                sectionList->item(row)->setSelected(false);
        m_refilling = false;
        m_seam.inform(sectionCapNotice(), kSectionCapCaption);
        // The set read above still contains the dropped rows; m_selected must match what the list
        // shows now.
        now = selectedRows();
    }
    m_selected = now;
    showSelectionSummary(now.size());
}

void TNumsSectionForm::showSelectionSummary(qsizetype count)
{
    selectionLabel->setText(QStringLiteral("[已选中%1个号段，共可生成%2个号码]").arg(count).arg(count * kNumbersPerSection));
}

void TNumsSectionForm::layOutSections()
{
    // A list 400 pixels wide gets 400 / 80 + 1 = 6 columns; with 398 pixels inside the frame each
    // cell is 66 wide. qMax keeps the cell width above zero for a very narrow list.
    m_columns = sectionList->width() / 80 + 1;
    const int columnWidth = qMax(1, sectionList->contentsRect().width() / m_columns);
    sectionList->setGridSize(QSize(columnWidth, sectionList->fontMetrics().height() + 2));
}

// Esc, the window's close button and the cancel button all come through here, so this one test
// covers them during a run.
void TNumsSectionForm::reject()
{
    if (!m_running)
        QDialog::reject();
}

bool TNumsSectionForm::eventFilter(QObject *watched, QEvent *event)
{
    // The list follows the dialog's size through the layout; its own resize is the moment to recount.
    if (watched == sectionList && event->type() == QEvent::Resize)
        layOutSections();
    return QDialog::eventFilter(watched, event);
}

void TNumsSectionForm::addClicked()
{
    // Read in list order, not click order, and before the progress window starts handling events.
    QStringList prefixes;
    for (int row = 0; row < sectionList->count(); ++row)
        if (sectionList->item(row)->isSelected())
            prefixes << sectionList->item(row)->text();

    qint64 generated = 0;
    {
        // The progress window pumps messages; the dialog behind it must not be worked meanwhile.
        m_running = true;
        setEnabled(false);
        // The progress window has no parent widget, so disabling this dialog leaves its cancel
        // button usable.
        auto *progress = new TProgressForm(this, true, true);
        // Runs on a normal end and on an exception, so the dialog cannot stay disabled. The sink
        // is declared later and thus destroyed first, and the block ends before the summary is
        // shown.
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
