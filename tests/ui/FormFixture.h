#pragma once

#include "ui/CurrencyEdit.h"
#include "ui/LinkLabel.h"
#include "ui/SpinEdit.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

// Failed comparisons of texts print the text, not its bytes.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// A shown TForm1 whose desktop services are scripted: the open dialog answers with nextFile,
// opened targets and error boxes are recorded.
class FormFixture : public testing::Test
{
protected:
    std::optional<QString> nextFile;
    QStringList dialogFilters;
    QStringList dialogPrefill;
    QStringList opened;
    QStringList errors;
    count::RunIo runIo = cli::readingDocuments();

    ui::RegionalSettings regional()
    {
        ui::RegionalSettings settings;
        settings.separators = {",", " "};
        settings.currencySymbol = QStringLiteral("р.");
        settings.currencyFormat = ui::RegionalSettings::SymbolAfterWithSpace;
        return settings;
    }

    TForm1Services services()
    {
        TForm1Services s;
        s.chooseFile = [this](QFileDialog& dialog) {
            dialogFilters = dialog.nameFilters();
            dialogPrefill = dialog.selectedFiles();
            return nextFile;
        };
        s.openTarget = [this](const QString& target) { opened << target; };
        s.showError = [this](QWidget*, const QString& message) { errors << message; };
        s.runIo = runIo;
        return s;
    }

    // Builds a new form on every call and destroys the one before, so control pointers obtained
    // earlier must be fetched again.
    TForm1& show()
    {
        form = std::make_unique<TForm1>(regional(), services());
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // With no window manager to activate it, the window is made active by hand.
        QApplication::setActiveWindow(form.get());
        return *form;
    }

    // A missing control fails the test but still returns null, because EXPECT_NE does not stop the
    // caller.
    template <typename T> T* child(const char* name)
    {
        T* widget = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << "no control named " << name;
        return widget;
    }

    QStringList report() { return child<QPlainTextEdit>("Memo")->toPlainText().split('\n'); }

    void chooseFileSource(const QString& name)
    {
        QTest::mouseClick(child<QRadioButton>("rbFile"), Qt::LeftButton);
        QLineEdit* edit = child<QLineEdit>("eFileName");
        edit->clear();
        QTest::keyClicks(edit, name);
    }

    void clickGo() { QTest::mouseClick(child<QPushButton>("bbGo"), Qt::LeftButton); }

    // Both pages drawn whole at the window's size; kept as window-file-pageSUFFIX.png and
    // window-result-pageSUFFIX.png in the folder QUORVIX_SCREENSHOTS names, when it names one.
    void expectPagesDrawn(const QImage& first, const QImage& second, const QString& suffix = {})
    {
        for (const QImage& page : {first, second}) {
            EXPECT_EQ(page.size(), form->size() * form->devicePixelRatio());
            EXPECT_GT(page.convertToFormat(QImage::Format_Indexed8).colorCount(), 4)
                << "the page shows more than a blank surface";
        }
        const QString folder = qEnvironmentVariable("QUORVIX_SCREENSHOTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            EXPECT_TRUE(first.save(folder + "/window-file-page" + suffix + ".png"));
            EXPECT_TRUE(second.save(folder + "/window-result-page" + suffix + ".png"));
        }
    }

    // Declared last and so destroyed first, while the lists its callbacks write to still exist.
    std::unique_ptr<TForm1> form;
};
