// The reader's side of a region hand-over (protocol/vrn_region.h): an
// RQ_REGION_HANDOVER element off the queue, checked and answered at once, so
// that the client waits only for the reader, never for the dispatcher. The
// accepted region then travels to the dispatcher in the backlog, at the
// element's place, and is read from there on (region_reader.h).
#ifndef VRN_CORE_REGION_INTAKE_H
#define VRN_CORE_REGION_INTAKE_H

#include "queue.h"
#include "region_reader.h"

// The region that element `e` (RQ_REGION_HANDOVER, of this server's user)
// hands over, accepted as AcceptRegionHandover does. nullptr when it is
// refused (one line in the server's log names the process and why; the
// client stays on the socket) or was withdrawn by the client meanwhile. The
// element's descriptors are taken in any case. The caller owns the result.
ReaderRegion* TakeRegionHandover(QueueElement* e);

#endif  // VRN_CORE_REGION_INTAKE_H
