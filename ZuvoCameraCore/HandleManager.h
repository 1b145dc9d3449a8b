#pragma once
// The handle table of the network camera device functions: handle -> camera
// object. Handles are issued from 1 in increasing order and never reused.
// Used on the GUI thread only.

#include <QMap>
#include <QObject>

class ZuvoCamera;

class HandleManager : public QObject {
    Q_OBJECT
public:
    explicit HandleManager(QObject* parent = nullptr);
    ~HandleManager() override;

    // Created on first use, never deleted.
    static HandleManager* instance;
    static HandleManager* get();
    // The last handle issued.
    static int handle;

    int addHandle(ZuvoCamera* cam, int& h);
    ZuvoCamera* getCamera(int h) const;
    // Deletes the object of h and sets h to -1; -1 when h is not in the table.
    int deleteHandle(int& h);
    int getCamera(ZuvoCamera* cam, int h) const;
    int deleteHandle(ZuvoCamera* cam, int& h);

    QMap<int, ZuvoCamera*> _cameras;
};
