#include "../count/TestSupport.h"
#include "FormFixture.h"
#include "ui/RegionalSettingsWatch.h"

#include <array>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// The user's settings in this test's Wine prefix, set as the Region control panel sets them
// (into HKCU\Control Panel\International) and put back afterwards.
class UserRegion
{
public:
    UserRegion()
    {
        for (const LCTYPE type : kTypes)
            m_saved.push_back(read(type));
    }
    ~UserRegion()
    {
        for (std::size_t i = 0; i < kTypes.size(); ++i)
            SetLocaleInfoW(LOCALE_USER_DEFAULT, kTypes[i], m_saved[i].c_str());
    }

    // decimal, thousands, currency symbol, currency format, currency digits.
    static bool set(const std::vector<std::wstring>& values)
    {
        for (std::size_t i = 0; i < kTypes.size(); ++i)
            if (!SetLocaleInfoW(LOCALE_USER_DEFAULT, kTypes[i], values[i].c_str()))
                return false;
        return true;
    }

private:
    static std::wstring read(LCTYPE type)
    {
        wchar_t text[LOCALE_NAME_MAX_LENGTH] = {};
        GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, text, LOCALE_NAME_MAX_LENGTH);
        return text;
    }

    static constexpr std::array<LCTYPE, 5> kTypes = {
        LOCALE_SDECIMAL, LOCALE_STHOUSAND, LOCALE_SCURRENCY, LOCALE_ICURRENCY, LOCALE_ICURRDIGITS};
    std::vector<std::wstring> m_saved;
};

TEST(WindowsRegionalSettings, AreTheUsersOwnFromTheControlPanel)
{
    const UserRegion region;
    const struct
    {
        std::vector<std::wstring> values;
        const char* decimal;
        const char* thousands;
        const char* symbol;
        int format;
        int decimals;
    } cases[] = {
        {{L",", L"\u00A0", L"\u20BD", L"3", L"2"}, ",", "\u00A0", "₽", 3, 2},
        {{L".", L",", L"$", L"0", L"2"}, ".", ",", "$", 0, 2},
        {{L"\u066B", L"'", L"CHF", L"2", L"0"}, "\u066B", "'", "CHF", 2, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(UserRegion::set(c.values)) << "SetLocaleInfo failed: " << GetLastError();
        const ui::RegionalSettings settings = ui::RegionalSettings::fromSystem();
        EXPECT_EQ(settings.separators.decimal, c.decimal) << c.symbol;
        EXPECT_EQ(settings.separators.thousands, c.thousands) << c.symbol;
        EXPECT_EQ(settings.currencySymbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(settings.currencyFormat, c.format) << c.symbol;
        EXPECT_EQ(settings.currencyDecimals, c.decimals) << c.symbol;
    }
}

// The window takes the settings again when Windows announces their change, as a broadcast to
// the top-level windows. The offscreen platform has no window of the system's for it to reach,
// and the message cannot be posted (it carries a pointer): this runs on Windows' own platform.
class WindowsRegionalChange : public FormFixture
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("windows"))
            GTEST_SKIP() << "needs Windows' platform on a display (run through with-xvfb-wine.sh)";
    }

    static void announce(const wchar_t* area)
    {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area),
                            SMTO_ABORTIFHUNG, 5000, &answer);
    }

    const UserRegion region;
};

TEST_F(WindowsRegionalChange, ThePriceFieldShowsTheNewFormatAtOnce)
{
    ASSERT_TRUE(UserRegion::set({L",", L" ", L"р.", L"3", L"2"}));
    form = std::make_unique<TForm1>(ui::RegionalSettings::fromSystem(), services());
    const ui::RegionalSettingsWatch watch(
        [this](const ui::RegionalSettings& settings) { form->setRegionalSettings(settings); });
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* price = child<ui::CurrencyEdit>("ceCost");
    price->setValue(1234.5L);
    EXPECT_EQ(price->shownText(), QString::fromUtf8("1 234,50 р."));

    // Another area's change leaves the settings as they were read.
    ASSERT_TRUE(UserRegion::set({L".", L",", L"$", L"0", L"1"}));
    announce(L"Policy");
    QTest::qWait(200);
    EXPECT_EQ(price->shownText(), QString::fromUtf8("1 234,50 р."))
        << "only a change of the regional settings is taken";

    announce(L"intl");
    EXPECT_TRUE(QTest::qWaitFor([&] { return price->shownText() == QStringLiteral("$1,234.5"); }))
        << "the field still shows " << price->shownText().toStdString();

    // A run after the change writes its prices by the new separator.
    child<ui::SpinEdit>("rseFor")->setText(QStringLiteral("4"));
    price->setText(QStringLiteral("1"));
    TempDir dir;
    dir.write("four.txt", "four");
    chooseFileSource(QString::fromStdString(dir.path("four.txt")));
    clickGo();
    EXPECT_TRUE(report().contains(QStringLiteral("Стоимость одного символа: 0.25")))
        << report().join('|').toStdString();
}

} // namespace
