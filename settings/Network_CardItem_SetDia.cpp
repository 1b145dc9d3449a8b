/*
 * Builds the editing form for one card record and turns its controls back into a record. The
 * constructor fills the controls from info and gives them object names; getNetINfo looks them up
 * by those names and lays their values over a copy of info, which itself stays unchanged.
 * Confirming first passes that record through NetCardCheck, and the caller fetches it with
 * getNetINfo after the dialog has closed. The label sizes are constants shared by the constructor
 * and textSlots.
 */
#include "settings/Network_CardItem_SetDia.h"

#include "settings/NetCardCheck.h"
#include "settings/NetworkLabels.h"
#include "settings/NetworkManager.h"
#include "settings/NetworkTexts.h"
#include "startup/Globals.h"
#include "widgets/Edit.h"
#include "widgets/EditIP.h"
#include "widgets/WarnBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

const char kWhere[] = "card dialog";

constexpr Qt::Alignment kRowAlign = Qt::Alignment(0x85);
// Rooms of the labels, shared with the text-fit places below.
const QSize kModeLabel(300, 50);
const QSize kPriorityBox(160, 50);
const QSize kEnableLabel(400, 60);
const QSize kWifiNameLabel(120, 50);
const QSize kPasswordLabel(200, 50);
const QSize kAddressTitle(160, 80);

// The object name is how getNetINfo finds the box, so both places have to use the same string. The
// delegate is a child of the box and is deleted with it.
QComboBox* combo(const char* name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    CComp_DialogFrame::setStyleCombobox(box, new QStyledItemDelegate(box), QString());
    box->setMinimumWidth(300);
    return box;
}

// Fits the text to its room; textSlots has to report the same room for the same text, which is why
// callers pass one of the constants above.
QLabel* fittedLabel(const QString& text, const QSize& room, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    NetworkLabels::fit(label, room);
    return label;
}

QHBoxLayout* row(QVBoxLayout* content)
{
    auto* r = new QHBoxLayout;
    r->setAlignment(kRowAlign);
    content->addLayout(r);
    return r;
}

} // namespace

// The base gets an empty title because its constructor runs before the network texts are
// installed; the real title follows once the rows are there.
Network_CardItem_SetDia::Network_CardItem_SetDia(stu_netinfo record, QWidget* parent)
    : CComp_DialogFrame(QString(), parent), info(std::move(record))
{
    installNetworkTexts();
    setTitleText(tr_id(kTextNetCardSetting));
    setFixedSize(800, 500);

    NetworkLabels::addCancelButton(this);

    auto* content = new QVBoxLayout(contentWidget);
    content->setContentsMargins(20, 50, 20, 50);
    content->setSpacing(10);

    // These controls exist only for a Wi-Fi card. For other cards getNetINfo does not find them
    // and leaves the record's enabled state, network name and password as they were.
    if (info.iswifi) {
        const QStringList found = NetworkManager::getInstance()->getHotPoints(info.name);

        QHBoxLayout* enableRow = row(content);
        enableRow->addWidget(fittedLabel(tr_id(613), kEnableLabel, contentWidget));
        QComboBox* use = combo("QComboBox_pComUse", contentWidget);
        // The order carries the meaning: index 0 is enabled and index 1 disabled, here and in
        // getNetINfo.
        use->addItems({tr_id(250), tr_id(251)});
        use->setCurrentIndex(info.use ? 0 : 1);
        enableRow->addWidget(use);
        enableRow->addStretch();

        QHBoxLayout* nameRow = row(content);
        nameRow->addWidget(fittedLabel(tr_id(kTextNetWifiName), kWifiNameLabel, contentWidget));
        // This edit holds the network name that is read back. The list beside it only helps to
        // fill it, so a name missing from the list can be typed.
        auto* name = new Edit(6, contentWidget, 1);
        name->setObjectName(QStringLiteral("Edit_editHotName"));
        name->setMaximumWidth(300);
        if (!info.hotname.isEmpty())
            name->setText(info.hotname);
        nameRow->addWidget(name);
        QComboBox* networks = combo("QComboBox_pLabHotName", contentWidget);
        networks->addItems(found);
        // A hidden network and a name that is no text are shown, not offered:
        // the operator types the name of a hidden network.
        for (const QString& other : NetworkManager::getInstance()->otherNetworks) {
            networks->addItem(other);
            // addItem appends, so the new entry is the one at count() - 1. A disabled entry cannot
            // be picked, so its text does not reach the name edit through the list.
            if (auto* model = qobject_cast<QStandardItemModel*>(networks->model()))
                model->item(networks->count() - 1)->setEnabled(false);
        }
        if (!info.hotname.isEmpty()) {
            // A saved network may be missing from the networks found. It is added because
            // setCurrentText on a list that is not editable selects only an existing entry;
            // otherwise the list would go on showing another network.
            if (!found.contains(info.hotname))
                networks->addItem(info.hotname);
            networks->setCurrentText(info.hotname);
        }
        // activated is sent only when the user picks an entry, not by setCurrentText, so filling
        // the list does not overwrite the name edit.
        connect(networks, QOverload<int>::of(&QComboBox::activated), name,
                [name, networks](int i) { name->setText(networks->itemText(i)); });
        nameRow->addWidget(networks);
        nameRow->addStretch();

        QHBoxLayout* passwordRow = row(content);
        passwordRow->addWidget(fittedLabel(tr_id(446), kPasswordLabel, contentWidget));
        auto* password = new Edit(6, contentWidget, 1);
        password->setObjectName(QStringLiteral("Edit_editPasswd"));
        password->setMaximumWidth(300);
        if (!info.passwd.isEmpty())
            password->setText(info.passwd);
        passwordRow->addWidget(password);
        passwordRow->addStretch();

        // The three Wi-Fi rows need more height than the 500 set above. The size has to be final
        // when the constructor ends, because the card item centres the dialog by it before showing
        // it.
        setFixedSize(800, 800);
    }

    QHBoxLayout* modeRow = row(content);
    QLabel* modeLabel = fittedLabel(tr_id(610), kModeLabel, contentWidget);
    modeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    modeRow->addWidget(modeLabel);
    QComboBox* mode = combo("QComboBox_pComTool", contentWidget);
    // Index 1 means automatic addressing; getNetINfo reads the same index back.
    mode->addItems({tr_id(608), tr_id(609)});
    mode->setCurrentIndex(info.isdhcp ? 1 : 0);
    modeRow->addWidget(mode);
    auto* priority = new QCheckBox(tr_id(kTextNetPriority), contentWidget);
    priority->setObjectName(QStringLiteral("RouteMetric"));
    priority->setChecked(info.ispriority);
    NetworkLabels::fit(priority, kPriorityBox);
    modeRow->addWidget(priority);
    modeRow->addStretch();

    // Ties each address editor to the field it starts from. The four object names are repeated in
    // getNetINfo; an editor added here needs its entry there too, or its input is lost.
    const struct {
        const char* name;
        QString title;
        const QString* value;
    } editors[] = {
        {"IPAddressEdite_IP", QStringLiteral("IP :"), &info.address},
        {"IPAddressEdite_Mask", tr_id(330), &info.netmask},
        {"IPAddressEdite_Route", tr_id(611), &info.gateway},
        {"IPAddressEdite_DNS", tr_id(612), &info.dns},
    };
    for (const auto& e : editors) {
        auto* editor = new EditIP(e.title, 1, contentWidget);
        editor->setObjectName(QLatin1String(e.name));
        editor->setFixedWidth(550);
        editor->setAddress(*e.value);
        NetworkLabels::fit(editor->titleLabel(), kAddressTitle);
        content->addWidget(editor);
    }

    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    setDefaultWgt(this, QStringLiteral("QDialog{background-color:rgb(110,110,110);border: 1px solid #BDBDBD;}"));
}

// Starts from a copy of info, so fields without a control, such as the card's name, pass through
// unchanged. Nothing is stored, so it can be called repeatedly: acceptDialog uses it for the check
// and the card item for the final result.
stu_netinfo Network_CardItem_SetDia::getNetINfo() const
{
    stu_netinfo out = info;
    if (auto* mode = findChild<QComboBox*>(QStringLiteral("QComboBox_pComTool")))
        out.isdhcp = mode->currentIndex() == 1;
    // The same four editors, this time with a pointer to the member each one writes, so a single
    // loop serves all of them.
    const struct {
        const char* name;
        QString stu_netinfo::*field;
    } editors[] = {
        {"IPAddressEdite_IP", &stu_netinfo::address},
        {"IPAddressEdite_Mask", &stu_netinfo::netmask},
        {"IPAddressEdite_Route", &stu_netinfo::gateway},
        {"IPAddressEdite_DNS", &stu_netinfo::dns},
    };
    for (const auto& e : editors) {
        if (auto* editor = findChild<EditIP*>(QLatin1String(e.name)))
            out.*e.field = editor->getAddress();
    }
    if (auto* use = findChild<QComboBox*>(QStringLiteral("QComboBox_pComUse")))
        out.use = use->currentIndex() == 0;
    if (auto* name = findChild<Edit*>(QStringLiteral("Edit_editHotName")))
        out.hotname = name->text();
    if (auto* password = findChild<Edit*>(QStringLiteral("Edit_editPasswd")))
        out.passwd = password->text();
    if (auto* priority = findChild<QCheckBox*>(QStringLiteral("RouteMetric")))
        out.ispriority = priority->isChecked();
    return out;
}

// checkCard returns 0 for a record it accepts, otherwise the id of the text that gives the reason,
// which goes straight into the message. After a refusal the controls still hold what was typed,
// and the base's acceptDialog is not reached.
void Network_CardItem_SetDia::acceptDialog()
{
    if (const int refused = NetCardCheck::checkCard(getNetINfo())) {
        WarnBox box(nullptr);
        box.setText(cardRefusal(info.name, refused));
        box.exec();
        return;
    }
    CComp_DialogFrame::acceptDialog();
}

// Lists the dialog's texts with the room each has, without building a dialog. A new label or a
// changed text id in the constructor has to be entered here as well. The title "IP :" is missing
// because it is a literal and the same in each language.
TextSlots Network_CardItem_SetDia::textSlots()
{
    using NetworkLabels::labelSlot;
    // The check box's indicator takes part of the 160 pixels, so only the remaining width counts
    // as room for the text.
    const QSize priorityText(kPriorityBox.width() - NetworkLabels::kIndicatorWidth, kPriorityBox.height());
    return NetworkLabels::cancelSlots(QLatin1String(kWhere)) +
           NetworkLabels::lineSlots(QStringLiteral("%1: priority").arg(kWhere), priorityText, {kTextNetPriority},
                                    NetworkLabels::kPixelSize) +
           TextSlots{
               labelSlot(QStringLiteral("card dialog: connection mode"), kModeLabel, {610}),
               labelSlot(QStringLiteral("card dialog: enable"), kEnableLabel, {613}),
               labelSlot(QStringLiteral("card dialog: Wi-Fi name"), kWifiNameLabel, {kTextNetWifiName}),
               labelSlot(QStringLiteral("card dialog: password"), kPasswordLabel, {446}),
               labelSlot(QStringLiteral("card dialog: address titles"), kAddressTitle, {330, 611, 612}),
           };
}
