#pragma once
// The recording fake of the machine seam with time zone replacements
// carried out as the real port carries them out, on the test's scratch zone
// layout; every other action is recorded and answered as scripted.

#include "platform/SystemPort.h"
#include "tests/support/RecordingSystemPort.h"

#include <QList>

class ZoneOnRealPort : public RecordingSystemPort {
public:
    SystemResult run(const SystemAction& action) override
    {
        const SystemResult recorded = RecordingSystemPort::run(action);
        if (action.kind != SystemAction::SetTimeZone)
            return recorded;
        const SystemResult r = RealSystemPort::replaceZone(action);
        zoneResults << r.ok();
        return r;
    }
    QList<bool> zoneResults; // of the real replacements, in order: in place and flushed
};
