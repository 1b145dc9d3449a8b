/*
 * Maps integer handles to camera objects and owns those objects: they are deleted with their
 * handle or with the table. The overloads that take a camera pointer ignore it and go by the
 * handle alone.
 */
#include "ZuvoCameraCore/HandleManager.h"

#include "ZuvoCameraCore/ZuvoCamera.h"

HandleManager* HandleManager::instance = nullptr;
int HandleManager::handle = 0;

HandleManager::HandleManager(QObject* parent) : QObject(parent) {}

HandleManager::~HandleManager()
{
    qDeleteAll(_cameras);
}

HandleManager* HandleManager::get()
{
    if (!instance)
        instance = new HandleManager(nullptr);
    return instance;
}

int HandleManager::addHandle(ZuvoCamera* cam, int& h)
{
    // The counter is static and so shared between tables; the loop steps over numbers already
    // present in this one.
    int candidate = handle + 1;
    while (_cameras.contains(candidate))
        ++candidate;
    handle = candidate;
    h = candidate;
    _cameras.insert(candidate, cam);
    return 0;
}

ZuvoCamera* HandleManager::getCamera(int h) const
{
    return _cameras.value(h, nullptr);
}

int HandleManager::deleteHandle(int& h)
{
    const auto it = _cameras.find(h);
    if (it == _cameras.end())
        return -1;
    ZuvoCamera* cam = it.value();
    // Taken out of the table before the delete, so a lookup during the camera's destructor no
    // longer finds it.
    _cameras.erase(it);
    delete cam;
    h = -1;
    return 0;
}

int HandleManager::getCamera(ZuvoCamera* cam, int h) const
{
    Q_UNUSED(cam);
    return _cameras.contains(h) ? 0 : -1;
}

int HandleManager::deleteHandle(ZuvoCamera* cam, int& h)
{
    Q_UNUSED(cam);
    return deleteHandle(h);
}
