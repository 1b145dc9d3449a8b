// Text panel, status icon, editable and multi-check combo boxes, IP editor.

#include "widgets/CComp_EditComboBox.h"
#include "widgets/CComp_LabStatus.h"
#include "widgets/IPAddressEdite.h"
#include "widgets/MulCheckbox.h"
#include "widgets/TextShowWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

// A listener may still need the panel as it was, so the signal has to come before hide(). The
// lambda runs directly inside the emit and records whether the panel is visible at that moment.
TEST(TextShowWidget, CloseButtonReportsFirstThenHides)
{
    TextShowWidget panel;
    panel.show();
    bool visibleWhenReported = false;
    int reports = 0;
    QObject::connect(&panel, &TextShowWidget::sigHideWidget, [&] {
        ++reports;
        visibleWhenReported = panel.isVisible();
    });
    panel.textBrowser()->setText(QStringLiteral("64 bytes from 127.0.0.1"));
    panel.closeButton()->click();
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(visibleWhenReported);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.size(), QSize(560, 300));
    // The 60 px button sits in the top right corner: 500 + 60 is the panel width of 560.
    EXPECT_EQ(panel.closeButton()->geometry(), QRect(500, 0, 60, 60));
}

TEST(CComp_LabStatus, SwitchesBetweenAnimationAndPictures)
{
    CComp_LabStatus status;
    EXPECT_EQ(status.status(), CComp_LabStatus::Busy);
    EXPECT_EQ(status.movie(), status.busyMovie());
    EXPECT_EQ(status.size(), QSize(35, 35));
    status.setStatus(CComp_LabStatus::Failed);
    EXPECT_EQ(status.status(), CComp_LabStatus::Failed);
    // Leaving the busy state has to stop the animation as well as replace it, or the movie would
    // keep running unseen.
    EXPECT_EQ(status.busyMovie()->state(), QMovie::NotRunning);
    // A QLabel shows either a movie or a picture, and movie() returns null once a picture has
    // taken its place.
    EXPECT_EQ(status.movie(), nullptr);
    status.setStatus(CComp_LabStatus::Done);
    EXPECT_EQ(status.status(), CComp_LabStatus::Done);
    // The test never calls show(), so the widget must have made itself visible.
    EXPECT_TRUE(status.isVisible());
}

TEST(CComp_EditComboBox, SwallowsReturnReportsPressesAndStylesByHeight)
{
    CComp_EditComboBox box;
    box.addItems({QStringLiteral("a"), QStringLiteral("b")});
    box.resize(200, 44);
    box.show();
    QSignalSpy clicks(&box, &CComp_EditComboBox::click);
    // Sends a press without a release, which shows that the signal comes on the press already.
    QTest::mousePress(&box, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);

    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // Calls the filter directly, where true means the event stops here. Return is swallowed, while
    // a letter has to pass or nothing could be typed.
    EXPECT_TRUE(box.eventFilter(&box, &ret));
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_FALSE(box.eventFilter(&box, &letter));

    // The size in the sheet follows the height of the box, 44 px giving 40 px. The next check
    // makes sure no placeholder was left unfilled.
    EXPECT_TRUE(box.styleSheet().contains(QStringLiteral("width: 40px;height: 40px;border-style:none;")));
    EXPECT_FALSE(box.styleSheet().contains(QStringLiteral("%1")));
    EXPECT_TRUE(box.isEditable());
}

TEST(MulCheckbox, RowsHoldCheckBoxes)
{
    QWidget parent;
    auto* box = new MulCheckbox(&parent);
    box->addChkItem(QStringLiteral("Camera 1"), true);
    box->addChkItem(QStringLiteral("Camera 2"), false);
    QListWidget* list = box->listWidget();
    // Stops the test if rows are missing, since item() returns null for a row that does not exist.
    ASSERT_EQ(list->count(), 2);
    // itemWidget() returns a plain QWidget, so the cast gives null if a row holds something else;
    // both are checked before use.
    auto* first = qobject_cast<QCheckBox*>(list->itemWidget(list->item(0)));
    auto* second = qobject_cast<QCheckBox*>(list->itemWidget(list->item(1)));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text(), QStringLiteral("Camera 1"));
    EXPECT_EQ(first->checkState(), Qt::Checked);
    EXPECT_EQ(second->checkState(), Qt::Unchecked);
    EXPECT_EQ(first->width(), 200);
}

TEST(IPAddressEdite, AddressFromAndIntoTheFourFields)
{
    IPAddressEdite ip;
    EXPECT_EQ(ip.getAddress(), QStringLiteral("0.0.0.0"));

    struct Case {
        const char* set;
        const char* fields;  // the four fields joined with "|"
    };
    // Empty parts are dropped before counting, so "1..2.3.4" still has four. Any other count sets
    // all fields to 0 and does not keep the old address, as "1.2.3" right after a full address
    // shows.
    const Case cases[] = {
        {"192.168.1.10", "192|168|1|10"},
        {"1.2.3", "0|0|0|0"},
        {"1.2.3.4.5", "0|0|0|0"},
        {"1..2.3.4", "1|2|3|4"},
        {"", "0|0|0|0"},
    };
    for (const Case& c : cases) {
        ip.setAddress(QString::fromLatin1(c.set));
        QStringList fields;
        for (int i = 0; i < 4; ++i)
            fields << ip.field(i)->text();
        EXPECT_EQ(fields.join(QLatin1Char('|')), QString::fromLatin1(c.fields)) << c.set;
    }

    // Reading back joins the fields as they are and fills nothing in. An empty second and fourth
    // field give "10..3.", so a caller has to expect an incomplete address.
    ip.field(0)->setText(QStringLiteral("10"));
    ip.field(1)->clear();
    ip.field(2)->setText(QStringLiteral("3"));
    ip.field(3)->clear();
    EXPECT_EQ(ip.getAddress(), QStringLiteral("10..3."));

    ip.setReadOnly(true);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(ip.field(i)->isReadOnly());
}

TEST(IPAddressEdite, ReportsEveryChangeAndPeriodMovesOn)
{
    QWidget window;
    auto* ip = new IPAddressEdite(&window);
    window.show();
    // Keyboard focus needs an active window; without it focusWidget() below could be null.
    QApplication::setActiveWindow(&window);
    QSignalSpy changes(ip, &IPAddressEdite::sigChangeStr);
    ip->field(0)->setFocus();
    QTest::keyClicks(ip->field(0), QStringLiteral("127"));
    QTest::keyClick(ip->field(0), Qt::Key_Period, Qt::NoModifier);
    // Typed into whichever field has the focus now, so the 0 lands in the second field only if the
    // period moved the focus there.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0"));
    EXPECT_EQ(ip->field(0)->text(), QStringLiteral("127"));
    EXPECT_EQ(ip->field(1)->text(), QStringLiteral("0"));
    ASSERT_FALSE(changes.isEmpty());
    // Each report carries the whole address. The last two fields are still empty, which leaves the
    // two dots at the end.
    EXPECT_EQ(changes.last().at(0).toString(), QStringLiteral("127.0.."));

    ip->field(2)->setText(QStringLiteral("256"));  // the validator guards typing, not setText
    // 256 is above the limit of 255 for one part. The field keeps it all the same, so code that
    // fills fields with setText() has to check the input itself.
    EXPECT_FALSE(ip->field(2)->hasAcceptableInput());
}
