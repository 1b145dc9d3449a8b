#pragma once
// Open handles of a simulated camera SDK: each handle names one session on a
// virtual device. Handles count up from 1 and are never reused.

#include "platform/camsdk/VirtualCamera.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

template <class Session>
class VirtualHandles {
public:
    std::uint64_t add(std::shared_ptr<Session> session)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::uint64_t id = next_++;
        sessions_[id] = std::move(session);
        return id;
    }
    std::shared_ptr<Session> get(std::uint64_t id) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sessions_.find(id);
        return it == sessions_.end() ? nullptr : it->second;
    }
    std::shared_ptr<Session> take(std::uint64_t id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sessions_.find(id);
        if (it == sessions_.end())
            return nullptr;
        auto session = it->second;
        sessions_.erase(it);
        return session;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Session>> sessions_;
    std::uint64_t next_ = 1;
};

// What every session knows: its device, which the SDK call records reach.
struct VirtualSession {
    std::shared_ptr<VirtualCameraDevice> device;
    void record(const QString& call) const
    {
        if (device)
            device->record(call);
    }
};
