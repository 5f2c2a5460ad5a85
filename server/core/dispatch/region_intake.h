// The reader's side of a region hand-over (protocol/vrn_region.h): an
// RQ_REGION_HANDOVER element off the queue, checked at once (a refusal is
// answered there). A sound region then travels to the dispatcher in the
// backlog, at the element's place, and the dispatcher answers "accepted"
// when it gets there (AnswerRegionAccepted): the client writes its first
// record only then, so that no call made after that record returned can be
// merged before it. It is read from there on (region_reader.h).
#ifndef VRN_CORE_REGION_INTAKE_H
#define VRN_CORE_REGION_INTAKE_H

#include "queue.h"
#include "region_reader.h"

// The region that element `e` (RQ_REGION_HANDOVER, of this server's user)
// hands over, checked as CheckRegionHandover does. nullptr when it is
// refused (one line in the server's log names the process and why; the
// client stays on the socket). The element's descriptors are taken in any
// case. The caller owns the result.
ReaderRegion* TakeRegionHandover(QueueElement* e);

#endif  // VRN_CORE_REGION_INTAKE_H
