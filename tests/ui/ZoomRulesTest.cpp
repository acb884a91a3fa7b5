#include "ui/ZoomRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace quillon::ui {
namespace {

const ZoomRules kPane{0.5, 4, 36};

struct FitCase {
    const char* name;
    QSizeF image;
    QSizeF pane;
    double fit;
    int percent;
    double zoomedIn;
    double zoomedOut;
};

void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.name;
}

class FitScale : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitScale, FitsAndStepsAsTheRulesSay)
{
    const FitCase& c = GetParam();
    const double fit = kPane.fitScale(c.image, c.pane);
    EXPECT_NEAR(fit, c.fit, 1e-9);
    EXPECT_EQ(ZoomRules::percent(fit), c.percent);
    EXPECT_NEAR(kPane.zoomedIn(fit), c.zoomedIn, 1e-9);
    EXPECT_NEAR(kPane.zoomedOut(fit), c.zoomedOut, 1e-9);
    EXPECT_EQ(kPane.effectiveScale(std::nullopt, c.image, c.pane), fit);
    EXPECT_EQ(kPane.effectiveScale(2.5, c.image, c.pane), 2.5);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, FitScale,
    ::testing::Values(
        // The height loses 40 points more than the width, for the zoom control.
        FitCase{"wide_page", {2000, 1000}, {900, 700}, 0.414, 41, 0.5175, 0.5},
        // Fitting goes below the zoom range; any zoom action lands back inside it.
        FitCase{"page_fitted_below_range", {4000, 2000}, {900, 700}, 0.207, 21, 0.5, 0.5},
        // Small images are not blown up past the upper end.
        FitCase{"tiny_image", {100, 50}, {2000, 1600}, 4, 400, 4, 3.2},
        // A pane smaller than its margins still shows something.
        FitCase{"pane_smaller_than_inset", {800, 600}, {60, 60}, 0.05, 5, 0.5, 0.5},
        // An image without size is shown at scale 1.
        FitCase{"empty_image", {0, 0}, {900, 700}, 1, 100, 1.25, 0.8},
        FitCase{"zero_height_image", {300, 0}, {900, 700}, 1, 100, 1.25, 0.8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZoomSteps, ClampToTheRangeAndToggleFit)
{
    EXPECT_DOUBLE_EQ(kPane.zoomedIn(3.5), 4);
    EXPECT_DOUBLE_EQ(kPane.zoomedOut(0.55), 0.5);
    EXPECT_DOUBLE_EQ(kPane.zoomedIn(1), 1.25);
    EXPECT_DOUBLE_EQ(kPane.zoomedOut(1), 0.8);

    EXPECT_EQ(ZoomRules::toggledFit(std::nullopt), 1.0);
    EXPECT_EQ(ZoomRules::toggledFit(2.5), std::nullopt);

    // One wheel notch is one step; a high-resolution wheel's fraction zooms in proportion.
    EXPECT_DOUBLE_EQ(kPane.wheeled(1, 120), 1.25);
    EXPECT_DOUBLE_EQ(kPane.wheeled(1, -120), 0.8);
    EXPECT_NEAR(kPane.wheeled(1, 60), std::sqrt(1.25), 1e-12);
    EXPECT_DOUBLE_EQ(kPane.wheeled(3.9, 1200), 4);

    EXPECT_NEAR(kPane.pinched(0.414, 2), 0.828, 1e-12);
    EXPECT_DOUBLE_EQ(kPane.pinched(3, 2), 4);
    EXPECT_DOUBLE_EQ(kPane.pinched(0.6, 0.5), 0.5);
}

TEST(RegionRect, PlacesFractionsOnThePageAndKeepsSliversClickable)
{
    struct Case {
        output::SpottedRegion region;
        QSizeF page;
        QRectF expected;
    };
    const Case cases[] = {
        {{0, u"Invoice", 0.1, 0.2, 0.3, 0.05}, {1000, 500}, {100, 100, 300, 25}},
        // The minimum width of a parsed region on a 600-point page is 3 points; it is drawn 8 wide.
        {{1, u"i", 0.5, 0.5, 0.005, 0.005}, {600, 400}, {300, 200, 8, 8}},
        {{2, u"edge", 0.9, 0, 0.1, 1}, {200, 100}, {180, 0, 20, 100}},
    };
    for (const Case& c : cases) {
        const QRectF rect = regionRect(c.region, c.page);
        EXPECT_NEAR(rect.x(), c.expected.x(), 1e-9) << c.region.id;
        EXPECT_NEAR(rect.y(), c.expected.y(), 1e-9) << c.region.id;
        EXPECT_NEAR(rect.width(), c.expected.width(), 1e-9) << c.region.id;
        EXPECT_NEAR(rect.height(), c.expected.height(), 1e-9) << c.region.id;
    }
}

TEST(ImagePointSize, FollowsTheRecordedResolution)
{
    EXPECT_EQ(imagePointSize({1000, 500}, 144), QSizeF(500, 250));
    EXPECT_EQ(imagePointSize({1000, 500}, 72), QSizeF(1000, 500));
    EXPECT_EQ(imagePointSize({1000, 500}, std::nullopt), QSizeF(1000, 500));
    // A nonsensical resolution is treated as none rather than making the page vanish or explode.
    EXPECT_EQ(imagePointSize({1000, 500}, 0), QSizeF(1000, 500));
    EXPECT_EQ(imagePointSize({1000, 500}, -3), QSizeF(1000, 500));
}

} // namespace
} // namespace quillon::ui
