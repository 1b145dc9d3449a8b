// The temperature range page: limits loaded from and stored into the
// parameters, readings shown in tenths, out-of-range readings reported.

#include "records/TemperatureStatisticsWidget.h"
#include "startup/Globals.h"
#include "startup/WizardPara.h"
#include "tests/support/ScopedValue.h"
#include "widgets/EditTempBox.h"

#include <gtest/gtest.h>

#include <memory>

// Takes the page through one cycle: limits in from the parameters, two sets of readings judged
// against them, a changed range back out. Lower limits sit at 275 + k and upper ones at 291 + k,
// for editors 0 to 7.
TEST(TemperatureStatisticsWidget, LimitsComeFromAndGoBackToTheParameters)
{
    auto para = std::make_unique<WizardPara>();
    ScopedValue<WizardPara*> live(gpWPara, para.get());
    for (int k = 0; k < 8; ++k) {
        para->p(275 + k) = 100 + k;
        para->p(291 + k) = 500 + k;
    }
    TemperatureStatisticsWidget page;
    page.show();
    EXPECT_EQ(page.editor(3)->getMinValue(), 103);
    EXPECT_EQ(page.editor(7)->getMaxValue(), 507);

    const float readings[8] = {20.0f, 30.55f, 40.0f, 45.0f, 48.0f, 12.5f, 49.9f, 50.7f};
    page.updateTemp(readings);
    // Measured values are whole tenths: 30.55 becomes 305.
    EXPECT_EQ(page.editor(1)->measuredValue(), 305);
    EXPECT_FLOAT_EQ(page.lowest(), 12.5f);
    EXPECT_FLOAT_EQ(page.highest(), 50.7f);
    // The last reading, 50.7, is 507 in tenths and equals its upper limit, which still counts as
    // in range.
    EXPECT_FALSE(page.judgeTemperature());
    const float hot[8] = {20.0f, 30.0f, 40.0f, 45.0f, 48.0f, 12.5f, 49.9f, 51.0f};
    page.updateTemp(hot);
    EXPECT_TRUE(page.judgeTemperature()) << "510 is above editor 8's upper limit 507";

    page.editor(0)->setValueRange(150, 450);
    page.hide();
    EXPECT_EQ(para->p(275), 150);
    EXPECT_EQ(para->p(291), 450);
    // Editor 7 was not touched, so its lower limit keeps 107.
    EXPECT_EQ(para->p(282), 107);
}
