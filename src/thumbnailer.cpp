// The decoding worker: the program the application starts to decode every picture it shows from outside, so that
// whatever a hostile file does to a decoder happens here, within this process's limits (DecodingWorkers).

#include "Platform/DecodingWorker.h"
#include "Platform/ThumbnailDecoder.h"

int main(int argc, char** argv)
{
    DecodingWorker::run(argc, argv, &ThumbnailDecoder::decode);
}
