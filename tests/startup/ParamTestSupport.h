#pragma once
// Shared pieces of the parameter tests: Qt message capture and a fixture with PARAM.db and SN.db open on the
// connections "dbIn" and "dbT" of a main window stand-in.

#include "startup/ViZiDorivoBase.h"
#include "tests/startup/ParamTestRecords.h"
#include "startup/WizardPara.h"
#include "tests/support/ScopedInstallDir.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>

// The sysparam rows of a database file, read on a connection of its own.
QMap<QString, QString> readRows(const QString& dbFile);
bool execOn(const QString& dbFile, const QString& sql, const QVariantList& binds = {});

class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    QStringList warnings() const;  // warnings and worse
    bool contains(const QString& fragment) const;

private:
    QtMessageHandler previous_;
};

class ParamDbTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void openConnections(const QString& paramOptions = QString());
    void closeConnections();
    QString param() const { return dir.file(QStringLiteral("PARAM.db")); }
    QString sn() const { return dir.file(QStringLiteral("SN.db")); }
    void setRow(const QString& name, const QString& value, const QString& db = QString());
    void deleteRow(const QString& name, const QString& db = QString());
    QString row(const QString& name) const { return readRows(param()).value(name, QStringLiteral("<missing>")); }
    WizardPara loaded(bool* ok = nullptr);

    ScopedInstallDir dir;
    std::unique_ptr<ViZiDorivoBase> win;
};
