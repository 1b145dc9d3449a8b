/*
 * Builds a frameless dialog by stacking a title bar and an empty content widget in one vertical
 * layout, and supplies the style sheets for dialogs and their controls. Pressing OK runs
 * acceptDialog(), which a subclass can override to decide whether the dialog closes. The static
 * style functions need no instance, so widgets outside such a dialog can use them too. They put
 * the caller's extra rules last, so these win over fixed rules with the same selector.
 */
#include "widgets/CComp_DialogFrame.h"

#include "startup/Globals.h"

#include <QComboBox>
#include <QDebug>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Set on a container, these rules also reach its children, except where a child's own sheet says
// otherwise. Unselected tabs are 40 px high and shifted down by 10, so they end level with the 50
// px selected tab, whose bottom border has the pane's colour and so hides the seam. Paths that
// begin with ":/" come from compiled resources, those with "./" are looked up in the process's
// working directory.
const char kDefaultStyle[] =
    "QDialog{background-color:rgb(110,110,110);outline:0px;border:none;}"
    "QTabWidget::pane{border: 1px solid #BDBDBD;background-color:#616161;}"
    "QTabWidget::tab-bar{alignment:left;top:1px;}"
    "QTabBar::tab{color:white;border: 1px solid #BDBDBD;padding-left: 10px;padding-right: 10px;}"
    "QTabBar::tab:selected{height:50px;width:110px;color:white;font-size:26px;background-color:#616161;"
    "border: 1px solid #BDBDBD;border-bottom: 1px solid #616161;}"
    "QTabBar::tab:!selected{height:40px;width:110px;font-size:22px;top:10px;background-color: rgb(110, 110, 110);}"
    "QPushButton{outline:0px;border:none;font-size:32px;color:white;background-color:#00BCD4;}"
    "QLabel{color:white;font-size:26px;}"
    "QRadioButton,QCheckBox{color:white;font-size:26px;}"
    "QRadioButton::indicator{width:32px;height:32px;}"
    "QCheckBox::indicator{width:32px;height:32px;}"
    "QRadioButton::indicator::unchecked {image: url(:/img/Resources/RadioBox1.png);}"
    "QRadioButton::indicator::checked {image: url(:/img/Resources/RadioBox2.png);}"
    "QCheckBox::indicator::unchecked {image: url(./images/CheckBox1.png);}"
    "QCheckBox::indicator::checked {image: url(./images/CheckBox2.png);}"
    "QListWidget{font-size:22px;color:white;background-color:#616161;alternate-background-color:#757575;"
    "border:1px solid #BDBDBD;}"
    "QScrollArea{background-color:rgb(80,80,80);}"
    "QLineEdit{color:white;font-size:20px;padding:0px 5px 0px 5px;border: 1px solid #959595;height:32px;}"
    "QLineEdit:!focus{border: 1px solid #959595;background:transparent;color:white;}"
    "QLineEdit:focus{background:white;color:black;}";

// The popup value 0 makes the list open as a plain view under the box. The item rules need a
// styled item delegate to take effect, which is why setStyleCombobox() takes one.
const char kComboStyle[] =
    "QComboBox {color:white;font-size:22px;height:40px;border:1px solid #BDBDBD;background-color:#607D8B;"
    "combobox-popup:0;}"
    "QComboBox::drop-down{width:40px;height:40px;border-style:none;}"
    "QComboBox::down-arrow{width:30px;height:30px;image:url(:/img/Resources/RightTriangle.png);}"
    "QComboBox::down-arrow:open{image: url(:/img/Resources/DownTriangle.png);}"
    "QComboBox QAbstractItemView::item {outline:0px;color:black;min-height:45px;height:40px;background-color:white;}"
    "QComboBox QAbstractItemView::item:focus {color:white;min-height:50px;height:40px;background-color:#607D8B;}";

// The line edit rules of kDefaultStyle without the side padding, for an edit that is styled on its
// own.
const char kLineEditStyle[] =
    "QLineEdit{color:white;font-size:20px;border: 1px solid #959595;height:32px;}"
    "QLineEdit:!focus{border: 1px solid #959595;background:transparent;color:white;}"
    "QLineEdit:focus{background:white;color:black;}";
} // namespace

CComp_DialogFrame::CComp_DialogFrame(const QString& title, QWidget* parent) : QDialog(parent)
{
    // Logged on construction, so the line appears even if the dialog is then not shown.
    qInfo() << "open dialog:" << title;

    auto* titleBar = new QWidget(this);
    titleBar->setFixedHeight(60);
    // Without a selector the sheet covers the bar's children too. Being nearer to them than a
    // sheet on the dialog, it keeps the title at 32 px even if setDefaultWgt() sets 26 px labels
    // on the whole dialog.
    titleBar->setStyleSheet(QStringLiteral("color:white;background-color:rgb(80,80,80);font-size:32px"));
    titleLabel_ = new QLabel(titleBar);
    titleLabel_->setFixedHeight(60);
    titleLabel_->setText(title);
    ok_ = new QPushButton(tr_id(121), titleBar);
    // 100 px wide, or as wide as the confirm text of the language in use.
    QFont okFont = ok_->font();
    // Must match the font size in the button's sheet below, since the width is measured before
    // that sheet is set. A text 70 px wide gives 90 and so the minimum of 100; one of 130 px gives
    // 150.
    okFont.setPixelSize(32);
    ok_->setFixedSize(std::max(100, QFontMetrics(okFont).horizontalAdvance(ok_->text()) + 20), 50);
    ok_->setStyleSheet(QStringLiteral("outline:0px;border:none;font-size:32px;color:white;background-color:#8BC34A;"));
    // The slot is virtual, so an override in a subclass is called through this same connection.
    connect(ok_, &QPushButton::pressed, this, &CComp_DialogFrame::acceptDialog);

    // The order is title, stretch, OK. addTitleWgt() relies on OK being the last item.
    titleLayout_ = new QHBoxLayout;
    titleLayout_->addWidget(titleLabel_);
    titleLayout_->addStretch();
    titleLayout_->addWidget(ok_);
    titleLayout_->setContentsMargins(8, 0, 8, 0);
    titleBar->setLayout(titleLayout_);

    contentWidget = new QWidget(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(titleBar);
    layout->addWidget(contentWidget);
    layout->setSpacing(5);
    layout->setContentsMargins(0, 0, 0, 5);

    // At this height the content widget gets 800 - 60 (bar) - 5 (spacing) - 5 (bottom margin) =
    // 730 px.
    setMinimumSize(1000, 800);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
}

// An override that returns without calling accept() keeps the dialog open, for example after a
// failed input check.
void CComp_DialogFrame::acceptDialog()
{
    accept();
}

void CComp_DialogFrame::addTitleWgt(QWidget* widget)
{
    // The last index is that of OK. The first call sees three items and inserts at 2, the second
    // sees four and inserts at 3, so added widgets stand in call order from left to right. The
    // layout also makes the widget a child of the title bar.
    titleLayout_->insertWidget(titleLayout_->count() - 1, widget);
}

void CComp_DialogFrame::setTitleText(QString text)
{
    titleLabel_->setText(text);
    // Paints at once instead of waiting for the event loop, so the new title shows even if the
    // caller goes on to block the GUI thread.
    titleLabel_->repaint();
}

void CComp_DialogFrame::mousePressEvent(QMouseEvent* event) { QDialog::mousePressEvent(event); }
void CComp_DialogFrame::mouseReleaseEvent(QMouseEvent* event) { QDialog::mouseReleaseEvent(event); }
void CComp_DialogFrame::mouseMoveEvent(QMouseEvent* event) { QDialog::mouseMoveEvent(event); }

void CComp_DialogFrame::setDefaultWgt(QWidget* target, const QString& extra)
{
    if (target)
        target->setStyleSheet(QLatin1String(kDefaultStyle) + extra);
}

void CComp_DialogFrame::setStyleCombobox(QComboBox* box, QStyledItemDelegate* delegate, const QString& extra)
{
    if (!box)
        return;
    // The box takes ownership of the delegate, so each box needs an instance of its own.
    box->setItemDelegate(delegate);
    box->setStyleSheet(QLatin1String(kComboStyle) + extra);
}

void CComp_DialogFrame::setStyleLineEdit(QLineEdit* edit, const QString& extra)
{
    if (edit)
        edit->setStyleSheet(QLatin1String(kLineEditStyle) + extra);
}

// A null button is ignored. The pressed colours are fixed and do not follow the colour argument.
// The extra text is appended after the placeholders are filled in, so percent signs in it stay as
// they are.
void CComp_DialogFrame::setStylePushButton(QPushButton* button, const QString& colour, int fontSize,
                                           const QString& extra)
{
    if (!button)
        return;
    const QString fixed =
        QStringLiteral("QPushButton{outline:0px;border:none;font-size:%2px;color:white;background-color:%1;}"
                       "QPushButton:pressed{color:#ffffff;background:#f1c232;}")
            .arg(colour)
            .arg(fontSize);
    button->setStyleSheet(fixed + extra);
}
