#pragma once

#include "Platform/DecodingWorkers.h"

#include <memory>

namespace TestSupport {

// Workers that run the decoding worker with cues to misbehave (DecodingTestWorker.cpp): bytes that begin with
// "test:spin", "test:allocate", "test:abort" or "test:hold" make the worker loop, take memory, crash or wait to be
// killed ("test:hold", a line break and a path make that file first, to tell that the hold has begun), and
// "test:chatter" and a line break before a picture make it write a million lines and decode the picture; any others
// decode as in the application. For test executables given it by
// morrowlark_use_test_decoding_worker.
inline std::shared_ptr<DecodingWorkers> testDecodingWorkers(int capacity = DecodingWorkers::defaultCapacity,
                                                            DecodingWorkers::Limits limits = {})
{
    return std::make_shared<DecodingWorkers>(QStringLiteral(MORROWLARK_TEST_DECODING_WORKER), limits, capacity);
}

} // namespace TestSupport
