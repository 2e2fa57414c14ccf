#include "FormFixture.h"

#include <QFontMetricsF>
#include <QImage>
#include <QMap>
#include <algorithm>

namespace {

// What the window draws on a real X11 screen, read back as pixels: through Qt's xcb platform,
// or Windows' own under Wine. ctest runs these at the screen's own scale and, on Linux, again
// with QT_SCALE_FACTOR=2.
class X11Screen : public FormFixture
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb" &&
            QGuiApplication::platformName() != "windows")
            GTEST_SKIP() << "needs an X11 display (run through with-xvfb.sh or with-xvfb-wine.sh)";
    }

    // The pixels of a control as the window draws them, one image pixel per device pixel.
    QImage drawn(const QWidget* control)
    {
        const QImage window = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = window.devicePixelRatio();
        const QRectF logical(control->mapTo(form.get(), QPoint(0, 0)), control->size());
        const QRect device(
            QPoint(qCeil(logical.left() * ratio), qCeil(logical.top() * ratio)),
            QPoint(qFloor(logical.right() * ratio) - 1, qFloor(logical.bottom() * ratio) - 1));
        return window.copy(device);
    }
};

// The colour most of the picture is painted in.
QRgb background(const QImage& image)
{
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    return std::max_element(counts.begin(), counts.end()).key();
}

int distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

TEST_F(X11Screen, TheLinkIsDrawnBlueUnderlinedAndInARegularWeight)
{
    show();
    const double expectedRatio = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                                     ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                                     : 1.0;
    ASSERT_EQ(form->devicePixelRatio(), expectedRatio) << "the screen is not at the scale asked";
    const auto* link = child<ui::LinkLabel>("Label6");
    const QImage image = drawn(link);
    const QRgb paper = background(image);

    // Ink: pixels far from the paper. Every strongly inked pixel must be blue, none grey or
    // black; the edges of letters blend into the paper and are left out.
    int ink = 0;
    int blue = 0;
    int left = image.width();
    int right = -1;
    int longestRun = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (distance(pixel, paper) < 150) {
                run = 0;
                continue;
            }
            ++ink;
            if (qBlue(pixel) - std::max(qRed(pixel), qGreen(pixel)) > 50)
                ++blue;
            left = std::min(left, x);
            right = std::max(right, x);
            longestRun = std::max(longestRun, ++run);
        }
    }
    ASSERT_GT(ink, 20) << "the link's caption is not drawn";
    EXPECT_EQ(blue, ink) << "of " << ink << " inked pixels only " << blue << " are blue";

    // An underline is one unbroken stroke under the whole caption; letters never make one.
    const double ratio = form->devicePixelRatio();
    const double width = right - left + 1;
    EXPECT_GE(longestRun, 0.9 * width) << "no line under the caption";

    // The underline is as long as the caption is wide, which tells the weight: the window's
    // bold font makes the same caption wider.
    QFont regular = form->font();
    regular.setBold(false);
    QFont bold = regular;
    bold.setBold(true);
    const double regularWidth = QFontMetricsF(regular).horizontalAdvance(link->text()) * ratio;
    const double boldWidth = QFontMetricsF(bold).horizontalAdvance(link->text()) * ratio;
    const double tolerance = 2 * ratio;
    ASSERT_GT(boldWidth - regularWidth, 2 * tolerance) << "the fonts cannot be told apart here";
    EXPECT_NEAR(longestRun, regularWidth, tolerance) << "bold would be " << boldWidth;
}

} // namespace
