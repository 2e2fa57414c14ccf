#include "ui/Unit1.h"

#include "cli/CommandLine.h"
#include "count/FileChoice.h"
#include "documents/Document.h"
#include "documents/Formats.h"
#include "ui/About.h"
#include "ui/CurrencyEdit.h"
#include "ui/ErrorBox.h"
#include "ui/FileDrop.h"
#include "ui/LinkLabel.h"
#include "ui/Pictures.h"
#include "ui/SpinEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cmath>

// The icons are compiled into the static ui library, whose resource initialiser the linker
// would otherwise drop.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

TForm1Services TForm1Services::desktop()
{
    TForm1Services services;
    services.chooseFile = [](QFileDialog& dialog) -> std::optional<QString> {
        // A third of the free height above the dialog, centred across, on the window's monitor.
        dialog.adjustSize();
        const QWidget* owner = dialog.parentWidget();
        const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen->geometry();
        dialog.move(area.x() + (area.width() - dialog.width()) / 2,
                    area.y() + (area.height() - dialog.height()) / 3);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return cli::fileNameFieldOf(dialog.selectedFiles());
    };
    services.openTarget = [](const QString& target) {
        QDesktopServices::openUrl(QUrl::fromUserInput(target));
    };
    services.showError = [](QWidget* parent, const QString& message) {
        ui::showErrorBox(parent, message);
    };
    return services;
}

TForm1::TForm1(const ui::RegionalSettings& regional, TForm1Services services, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_regional(regional), m_services(std::move(services))
{
    initResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quorvix"));
    QFont bold = font();
    bold.setPointSize(8);
    bold.setBold(true);
    setFont(bold);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    createControls();
    m_scale = layoutScale();
    placeControls();

    // A file dropped anywhere on the window is the window's; the edit fields would otherwise
    // take dragged text (past the price field's key checks) and the report would refuse it.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAcceptDrops(false);
    setAcceptDrops(true);

    connect(rbBuffer, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            rbBufferClick();
    });
    connect(rbFile, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            rbBufferClick();
    });
    connect(sbOpen, &QToolButton::clicked, this, &TForm1::sbOpenClick);
    connect(eFileName, &QLineEdit::textChanged, this, &TForm1::eFileNameChange);
    connect(Label6, &ui::LinkLabel::mouseDown, this, &TForm1::Label6MouseDown);
    connect(bbGo, &QPushButton::clicked, this, &TForm1::bbGoClick);
    connect(ceCost, &ui::CurrencyEdit::invalidValue, this,
            [this](const QString& message) { m_services.showError(this, message); });

    FormCreate();
}

void TForm1::createControls()
{
    QFont regular = font();
    regular.setBold(false);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl->addTab(TabSheet1, QStringLiteral("Файл"));
    PageControl->addTab(TabSheet2, QStringLiteral("Результат"));

    // Frames first, so the controls they surround are drawn over them.
    Bevel2 = new QFrame(TabSheet1);
    Bevel2->setObjectName(QStringLiteral("Bevel2"));
    Bevel1 = new QFrame(TabSheet1);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    for (QFrame* bevel : {Bevel1, Bevel2})
        bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);

    sbOpen = new QToolButton(TabSheet1);
    sbOpen->setObjectName(QStringLiteral("sbOpen"));
    sbOpen->setAutoRaise(true);
    sbOpen->setIcon(ui::pictureIcon(QStringLiteral("open")));
    sbOpen->setIconSize(QSize(16, 16));
    sbOpen->setAccessibleName(QStringLiteral("Открыть файл"));
    sbOpen->setToolTip(QStringLiteral("Открыть файл"));
    sbOpen->setVisible(false);
    // A speed button: clicked with the mouse, never a stop of the Tab key.
    sbOpen->setFocusPolicy(Qt::NoFocus);

    Label1 = new QLabel(QStringLiteral("за"), TabSheet1);
    Label1->setObjectName(QStringLiteral("Label1"));

    Label3 = new QLabel(QString::fromUtf8(ui::about::kTitleLine) + QLatin1Char('\n') +
                            QString::fromUtf8(ui::about::kMakerLine),
                        TabSheet1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    Label6 = new ui::LinkLabel(QString::fromUtf8(ui::about::kSiteAddress), TabSheet1);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Label6->setAccessibleName(Label6->text());

    Label4 = new QLabel(QStringLiteral("Подсчет количества\nсимволов в \nфайле или буфере обмена."),
                        TabSheet1);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label4->setFont(regular);

    Label5 = new QLabel(QStringLiteral("Сайт автора"), TabSheet1);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setFont(regular);

    eFileName = new QLineEdit(TabSheet1);
    eFileName->setObjectName(QStringLiteral("eFileName"));
    eFileName->setAccessibleName(QStringLiteral("Имя файла"));
    eFileName->setVisible(false);

    bbGo = new QPushButton(QStringLiteral("Посчитать"), TabSheet1);
    bbGo->setObjectName(QStringLiteral("bbGo"));
    bbGo->setIcon(ui::pictureIcon(QStringLiteral("calculator")));
    bbGo->setIconSize(QSize(26, 32));
    bbGo->setAccessibleName(bbGo->text());
    // Enter and keypad Enter click the focused button, as Space does; outside a QDialog Qt
    // leaves that to buttons that ask for it.
    bbGo->setAutoDefault(true);

    cbPassSpace = new QCheckBox(QStringLiteral("Пропустить пробелы"), TabSheet1);
    cbPassSpace->setObjectName(QStringLiteral("cbPassSpace"));
    cbPassSpace->setChecked(true);
    cbPassSpace->setAccessibleName(cbPassSpace->text());

    ceCost = new ui::CurrencyEdit(TabSheet1);
    ceCost->setObjectName(QStringLiteral("ceCost"));
    ceCost->setRegionalSettings(m_regional);
    ceCost->setAccessibleName(QStringLiteral("Цена"));

    rseFor = new ui::SpinEdit(TabSheet1);
    rseFor->setObjectName(QStringLiteral("rseFor"));
    rseFor->setText(QStringLiteral("1000"));
    rseFor->setAccessibleName(QStringLiteral("Количество знаков"));

    Memo = new QPlainTextEdit(TabSheet2);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    // Nothing to undo in a report the user cannot edit; recording each run's lines for it
    // costs time with every line of a job of many files.
    Memo->setUndoRedoEnabled(false);
    Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setAccessibleName(QStringLiteral("Отчёт"));

    rbFile = new QRadioButton(QStringLiteral("Файл"), TabSheet1);
    rbFile->setObjectName(QStringLiteral("rbFile"));
    rbFile->setAccessibleName(rbFile->text());
    rbBuffer = new QRadioButton(QStringLiteral("Буфер обмена"), TabSheet1);
    rbBuffer->setObjectName(QStringLiteral("rbBuffer"));
    rbBuffer->setAccessibleName(rbBuffer->text());
    rbBuffer->setChecked(true);

    Label2 = new QLabel(QStringLiteral("знаков"), TabSheet1);
    Label2->setObjectName(QStringLiteral("Label2"));

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setAccessibleName(QStringLiteral("Ход подсчёта"));

    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5})
        label->setAccessibleName(label->text());

    setTabOrder(eFileName, bbGo);
    setTabOrder(bbGo, cbPassSpace);
    setTabOrder(cbPassSpace, ceCost);
    setTabOrder(ceCost, rseFor);
    setTabOrder(rseFor, rbFile);
    setTabOrder(rbFile, rbBuffer);
}

double TForm1::layoutScale() const
{
    double scale = static_cast<double>(QFontMetrics(font()).height()) / kDesignTextHeight;
    // A font wider than the one the places were drawn for would cut captions off; the window
    // then grows until the widest of them fits.
    const std::pair<const QWidget*, int> captions[] = {
        {Label1, 15}, {Label2, 43},       {Label3, 153}, {Label4, 153},   {Label5, 62},
        {Label6, 89}, {cbPassSpace, 153}, {rbFile, 65},  {rbBuffer, 113},
    };
    for (const auto& [control, designWidth] : captions)
        scale = std::max(scale, static_cast<double>(control->sizeHint().width()) / designWidth);
    return scale;
}

QRect TForm1::place(int left, int top, int width, int height) const
{
    const auto s = [this](int v) { return static_cast<int>(std::lround(v * m_scale)); };
    return QRect(s(left), s(top), s(width), s(height));
}

void TForm1::placeControls()
{
    setFixedSize(place(0, 0, 638, 169).size());
    PageControl->setGeometry(place(0, 0, 638, 161));
    sbOpen->setGeometry(place(592, 32, 23, 22));
    Label1->setGeometry(place(272, 104, 15, 13));
    Bevel2->setGeometry(place(3, 3, 169, 126));
    Label3->setGeometry(place(11, 83, 153, 33));
    Label6->setGeometry(place(75, 59, 89, 13));
    Label4->setGeometry(place(11, 11, 153, 46));
    Label5->setGeometry(place(11, 59, 62, 13));
    eFileName->setGeometry(place(264, 33, 329, 21));
    bbGo->setGeometry(place(464, 80, 129, 41));
    cbPassSpace->setGeometry(place(192, 64, 153, 17));
    ceCost->setGeometry(place(192, 96, 73, 21));
    rseFor->setGeometry(place(296, 96, 65, 21));
    Bevel1->setGeometry(place(179, 3, 446, 126));
    Memo->setGeometry(place(3, 3, 623, 126));
    rbFile->setGeometry(place(192, 40, 65, 17));
    rbBuffer->setGeometry(place(192, 16, 113, 17));
    Label2->setGeometry(place(368, 104, 43, 13));
    ProgressBar->setGeometry(place(0, 161, 638, 8));
}

namespace {

// The open dialog chooses folders as well as files: Open with a folder selected (or named)
// chooses the folder, whose files are then counted, while a double click still goes into it.
class OpenFileDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        const auto* typed = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const auto isFolder = [](const QString& name) { return QFileInfo(name).isDir(); };
        const auto exists = [](const QString& name) { return QFileInfo::exists(name); };
        // ".." typed goes up a folder, as in any file dialog of Qt's.
        if (!chosen.isEmpty() && !(typed && typed->text() == QStringLiteral("..")) &&
            std::any_of(chosen.begin(), chosen.end(), isFolder) &&
            std::all_of(chosen.begin(), chosen.end(), exists)) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

QFileDialog& TForm1::openDialog()
{
    // Made on first use: a file dialog starts a file-system model and its threads, which a
    // window that may never open a file should not pay for at start.
    if (!OpenDialog) {
        OpenDialog = new OpenFileDialog(this);
        OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
        // Qt's own dialog, so it can be placed where the window asks; it is resizable. Set
        // first: Qt makes its widgets over again for it, forgetting the file mode set before.
        OpenDialog->setOption(QFileDialog::DontUseNativeDialog);
        // Text files first, the filter a user of a text counter expects; then the documents the
        // count reads as their text.
        QStringList documentPatterns;
        for (const documents::Format& format : documents::formats())
            documentPatterns << QString::fromUtf8(format.patterns.data(),
                                                  static_cast<qsizetype>(format.patterns.size()));
        OpenDialog->setNameFilters(
            {QStringLiteral("*.txt"),
             QStringLiteral("Документы (%1)").arg(documentPatterns.join(' ')),
             QStringLiteral("Все файлы (*)")});
        // Several files at once, as a job often is, or a folder (see OpenFileDialog).
        OpenDialog->setFileMode(QFileDialog::ExistingFiles);
        OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    }
    return *OpenDialog;
}

template <typename Handler> void TForm1::guarded(Handler handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        m_services.showError(this, QString::fromUtf8(e.what()));
    } catch (...) {
        m_services.showError(this, QStringLiteral("Unknown error"));
    }
}

void TForm1::FormCreate()
{
    PageControl->setCurrentIndex(0);
}

void TForm1::rbBufferClick()
{
    guarded([this] {
        eFileName->setVisible(rbFile->isChecked());
        sbOpen->setVisible(rbFile->isChecked());
    });
}

void TForm1::sbOpenClick()
{
    guarded([this] {
        QFileDialog& dialog = openDialog();
        if (!m_lastChosen.isEmpty())
            dialog.selectFile(m_lastChosen);
        const std::optional<QString> chosen = m_services.chooseFile(dialog);
        if (chosen)
            openFile(*chosen);
    });
}

void TForm1::openFile(const QString& name)
{
    guarded([this, name] {
        // The dialog opens again on the first of the files chosen.
        if (!name.isEmpty())
            m_lastChosen = QString::fromStdString(count::namesInField(name.toStdString()).front());
        rbFile->setChecked(true);
        eFileName->setText(name);
        ClearMemo();
        bbGo->click();
    });
}

std::optional<QString> TForm1::answerDrag(QDropEvent* event)
{
    const std::optional<ui::FileDrop> drop =
        ui::acceptableDrop(event->mimeData(), event->possibleActions());
    if (!drop) {
        event->ignore();
        return std::nullopt;
    }
    event->setDropAction(drop->action);
    event->accept();
    return cli::fileNameFieldOf(drop->files);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    answerDrag(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    answerDrag(event);
}

void TForm1::dropEvent(QDropEvent* event)
{
    const std::optional<QString> file = answerDrag(event);
    if (!file)
        return;
    // The source waits for the drop's answer; a long count inside this handler would hold it
    // (and a file manager's drag) for the whole run, so the run starts right after.
    QMetaObject::invokeMethod(
        this, [this, name = *file] { openFile(name); }, Qt::QueuedConnection);
}

void TForm1::eFileNameChange()
{
    guarded([this] { ClearMemo(); });
}

void TForm1::Label6MouseDown(Qt::MouseButton)
{
    guarded([this] { m_services.openTarget(Label6->text()); });
}

void TForm1::setRegionalSettings(const ui::RegionalSettings& regional)
{
    m_regional = regional;
    ceCost->setRegionalSettings(m_regional);
}

void TForm1::bbGoClick()
{
    count::runCount(*this, *this, m_regional.separators, m_services.runIo);
    // A close asked for during the run waited for it; now the window can go.
    if (!runs().underWay() && m_closeRequested) {
        m_closeRequested = false;
        close();
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (runs().underWay()) {
        m_closeRequested = true;
        event->ignore();
        return;
    }
    event->accept();
}

void TForm1::ClearMemo()
{
    Memo->clear();
}

void TForm1::clearReport()
{
    ClearMemo();
}

bool TForm1::clipboardChosen()
{
    return rbBuffer->isChecked();
}

bool TForm1::fileChosen()
{
    return rbFile->isChecked();
}

bool TForm1::skipSpaces()
{
    return cbPassSpace->isChecked();
}

std::string TForm1::fileName()
{
    // The core names files in UTF-8 on every system; the local 8-bit form would be Windows'
    // ANSI code page, which cannot write most names.
    return eFileName->text().toStdString();
}

std::string TForm1::priceText()
{
    return ceCost->numberText().toStdString();
}

std::string TForm1::blockSizeText()
{
    return rseFor->text().toStdString();
}

void TForm1::appendReportLine(const std::string& line)
{
    Memo->appendPlainText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

void TForm1::appendReportLines(const std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    std::string joined = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i)
        (joined += '\n') += lines[i];
    // One paragraph per line, as appending them one by one gives.
    appendReportLine(joined);
}

void TForm1::setProgressMaximum(std::int64_t maximum)
{
    m_progressMax = maximum;
    showProgress();
}

void TForm1::setProgressPosition(std::int64_t position)
{
    m_progressPosition = position;
    showProgress();
}

void TForm1::showProgress()
{
    // A position outside the range shows at its nearer end; a range beyond int is scaled down.
    const std::int64_t maximum = std::max<std::int64_t>(m_progressMax, 0);
    const std::int64_t position = std::clamp<std::int64_t>(m_progressPosition, 0, maximum);
    int barMax = static_cast<int>(std::min<std::int64_t>(maximum, INT_MAX));
    int barValue = static_cast<int>(
        maximum > INT_MAX ? static_cast<long double>(position) * INT_MAX / maximum : position);
    // A bar with an empty range would show Qt's busy animation; an empty bar is meant.
    if (barMax == 0) {
        barMax = 1;
        barValue = 0;
    }
    // QProgressBar repaints itself (and every other dirty part of the window) at once when its
    // value moves far enough. A run hands the window its messages right after each move, so an
    // update is enough; the bar is then drawn in the same pass as the report, and the reset at
    // the end of a run in the pass that shows the total, not in one of its own.
    ProgressBar->setUpdatesEnabled(false);
    if (ProgressBar->maximum() != barMax)
        ProgressBar->setMaximum(barMax);
    ProgressBar->setValue(barValue);
    ProgressBar->setUpdatesEnabled(true);
}

void TForm1::showReport()
{
    const QWidget* focus = QApplication::focusWidget();
    const bool focusOnFirstPage = focus && TabSheet1->isAncestorOf(focus);
    PageControl->setCurrentIndex(1);
    if (focusOnFirstPage)
        Memo->setFocus();
}

void TForm1::handleMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool TForm1::closeRequested()
{
    return m_closeRequested;
}

bool TForm1::hasText()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

count::ClipboardText TForm1::text()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return {};
    // The snapshot shares the clipboard's string; nothing is copied.
    auto text = std::make_shared<const QString>(data->text());
    return {std::u16string_view(reinterpret_cast<const char16_t*>(text->utf16()),
                                static_cast<std::size_t>(text->size())),
            text};
}
