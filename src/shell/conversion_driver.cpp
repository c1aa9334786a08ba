/*
 * Converts in two stages on one working record: FirstPass fills it from the picture and the
 * settings, then the generator picked by the mode code makes the command stream. ConvertPicture
 * adds the log line after that has succeeded, so a logged conversion is one whose job was handed
 * over.
 */
#include "shell/conversion_driver.h"

#include "engine/classic_job.h"
#include "engine/first_pass.h"
#include "engine/segment_job.h"

namespace melotir {

namespace {

using Generator = bool (*)(TGrawerWork&, OperatorPrompts&);

// The record lives for this call only: a failure drops the grid and any
// partial stream with it.
bool convertWith(Generator generator, const ConversionInputs& inputs, ConvertedJob& job,
                 OperatorPrompts& prompts) {
    if (inputs.picture == nullptr) return false;
    TGrawerWork work;
    if (!FirstPass(work, *inputs.picture, inputs.segToneBounds, inputs.grayPalette,
                   inputs.widthMm, inputs.heightMm, inputs.widthCorrection,
                   inputs.heightCorrection, prompts)) {
        return false;
    }
    // Set between the two stages: FirstPass runs without these options, the generator with them.
    work.bCheckContur = inputs.checkContur;
    work.bReturnToStart = inputs.returnToStart;
    if (!generator(work, prompts)) return false;
    // The caller's job is first touched here, after both stages have succeeded; writing to it
    // earlier would break the promise that a failure leaves it as it was.
    job.commandBuffer = TakeCmdBuf(work);
    job.commandLength = job.commandBuffer.empty() ? 0 : GetJobLength(work);
    job.grid = {work.MaxRealX, work.MaxRealY, inputs.widthCorrection, inputs.heightCorrection};
    return true;
}

}  // namespace

bool ConvertPictureUnlogged(std::uint8_t mode, const ConversionInputs& inputs, ConvertedJob& job,
                            OperatorPrompts& prompts) {
    if (mode == kModeClassic) return convertWith(MakeClassicJob, inputs, job, prompts);
    if (mode == kModeSegment) return convertWith(MakeSegmentJob, inputs, job, prompts);
    return false;
}

bool ConvertPicture(std::uint8_t mode, const ConversionInputs& inputs, ConvertedJob& job,
                    OperatorPrompts& prompts) {
    if (!ConvertPictureUnlogged(mode, inputs, job, prompts)) return false;
    AppendConversionLog(inputs.programFolder, inputs.picturePath,
                        inputs.now ? inputs.now() : CurrentLogTime());
    return true;
}

}  // namespace melotir
