#pragma once

#include "ui/RegionalSettings.h"

#include <QAbstractNativeEventFilter>
#include <functional>

namespace ui {

// Hears the system announce a change of the user's regional settings (Windows tells every
// window with WM_SETTINGCHANGE, "intl") and hands the settings, read again, to apply. Watches
// from its making, on the application object that must exist, to its end.
class RegionalSettingsWatch : public QAbstractNativeEventFilter
{
public:
    explicit RegionalSettingsWatch(std::function<void(const RegionalSettings&)> apply);
    ~RegionalSettingsWatch() override;
    RegionalSettingsWatch(const RegionalSettingsWatch&) = delete;
    RegionalSettingsWatch& operator=(const RegionalSettingsWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void(const RegionalSettings&)> m_apply;
};

} // namespace ui
