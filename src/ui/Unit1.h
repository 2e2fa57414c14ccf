#pragma once

#include "cli/Readers.h"
#include "count/CountRun.h"
#include "count/Window.h"
#include "ui/RegionalSettings.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace ui {
class CurrencyEdit;
class LinkLabel;
class SpinEdit;
} // namespace ui

// What the window needs from the desktop, replaceable so tests never wait on a real dialog,
// browser or message box.
struct TForm1Services
{
    // Runs the window's open dialog as it is set up; the chosen files as the name field shows
    // them, or nullopt when cancelled.
    std::function<std::optional<QString>(QFileDialog& dialog)> chooseFile;
    // Opens a document or web address with the desktop's default handler.
    std::function<void(const QString& target)> openTarget;
    // Shows an error that escaped a handler.
    std::function<void(QWidget* parent, const QString& message)> showError;
    // What count runs take from the system (tests inject read failures here).
    count::RunIo runIo = cli::readingDocuments();

    static TForm1Services desktop();
};

// The program's one window: the source, the options, the count button, the report and the
// progress bar. Its handlers forward to the counting core.
class TForm1 : public QWidget, public count::Window, public count::Clipboard
{
    Q_OBJECT

public:
    explicit TForm1(const ui::RegionalSettings& regional,
                    TForm1Services services = TForm1Services::desktop(), QWidget* parent = nullptr);

    void ClearMemo();
    // Takes a file as the open button takes the one chosen in its dialog: the file source
    // chosen, the name set, the report emptied and a count run at once. For a file named on
    // the command line or dropped on the window.
    void openFile(const QString& name);
    // Takes the region's settings anew, when the system announces their change: the price field
    // shows its value by them at once, and a run's prices are written by them from then on.
    void setRegionalSettings(const ui::RegionalSettings& regional);

    // Text height the window's places are laid out for; places scale by the real one, or more
    // where a caption needs it.
    static constexpr int kDesignTextHeight = 13;

    QTabWidget* PageControl;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QToolButton* sbOpen;
    QLabel* Label1;
    QFrame* Bevel2;
    QLabel* Label3;
    ui::LinkLabel* Label6;
    QLabel* Label4;
    QLabel* Label5;
    QLineEdit* eFileName;
    QPushButton* bbGo;
    QCheckBox* cbPassSpace;
    ui::CurrencyEdit* ceCost;
    ui::SpinEdit* rseFor;
    QFileDialog* OpenDialog = nullptr;
    QFrame* Bevel1;
    QPlainTextEdit* Memo;
    QRadioButton* rbFile;
    QRadioButton* rbBuffer;
    QLabel* Label2;
    QProgressBar* ProgressBar;

public slots:
    void FormCreate();
    void rbBufferClick();
    void sbOpenClick();
    void eFileNameChange();
    void Label6MouseDown(Qt::MouseButton button);
    void bbGoClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // count::Window
    bool clipboardChosen() override;
    bool fileChosen() override;
    bool skipSpaces() override;
    std::string fileName() override;
    std::string priceText() override;
    std::string blockSizeText() override;
    void clearReport() override;
    void appendReportLine(const std::string& line) override;
    void appendReportLines(const std::vector<std::string>& lines) override;
    void showReport() override;
    void setProgressMaximum(std::int64_t maximum) override;
    void setProgressPosition(std::int64_t position) override;
    void handleMessages() override;
    bool closeRequested() override;
    // count::Clipboard
    bool hasText() override;
    count::ClipboardText text() override;

    void createControls();
    double layoutScale() const;
    void placeControls();
    QRect place(int left, int top, int width, int height) const;
    void showProgress();
    QFileDialog& openDialog();
    template <typename Handler> void guarded(Handler handler);
    std::optional<QString> answerDrag(QDropEvent* event);

    ui::RegionalSettings m_regional;
    TForm1Services m_services;
    // What the open dialog opens on: the last file chosen, dropped or named at start.
    QString m_lastChosen;
    double m_scale = 1.0;
    // The progress bar works in int; a run's 64-bit maximum and position are scaled into it.
    std::int64_t m_progressMax = 100;
    std::int64_t m_progressPosition = 0;
    bool m_closeRequested = false;
};
