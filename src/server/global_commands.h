// The commands that act on the server as a whole: GLOBAL (two acknowledgements taken under
// ServerLock), FILE (a file of the data directory sent after the reply; PUT only checks) and
// REINDEX (the general reindex with progress lines to the terminal).
#pragma once

#include "protocol/rx_tx.h"

namespace fidora {

class FileIo;
class LockWait;
class TDM;
class MaintenanceEvents;
class OperatorView;
class ServerLock;
struct ServerSettings;

// GLOBAL's sub-commands acknowledge under `lock`.
void Net_Global(TRxTx& rx, ServerLock& lock);
void Global_Trans(TRxTx& rx, ServerLock& lock);
void Global_Pizza(TRxTx& rx, ServerLock& lock);
// Takes the dispatcher's own record: the file name it sets is sent after the reply.
// The file is looked up through `io`.
void Net_File(TRxTx& rx, const ServerSettings& settings, FileIo& io);
// The general reindex of `dm` under `lock`, telling `events`; the log pane is that of `view`.
// A request served inside another's lock wait (`lock_wait`) is parked instead.
void Net_Reindex(TRxTx& rx, TDM& dm, ServerLock& lock, MaintenanceEvents& events,
                 OperatorView& view, const LockWait& lock_wait);

}  // namespace fidora
