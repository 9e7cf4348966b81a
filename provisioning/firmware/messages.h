// What the loaders print when an update fails, whatever the logging settings.
#pragma once

namespace nvk::firmware {

/// Prints the text between two rows of exclamation marks. Returns 10, the update's result.
int failWith(const char* text);

/// failWith() for an image that cannot be sent.
int refuseImage();

/// "<subject> Retries Failed <step> rt <result of the exchange>". Applications may match these
/// texts, so their uneven spelling stays.
struct RetriesFailed {
  const char* step = nullptr;  ///< Null where nothing is printed.
  const char* subject = "Firmware Update";
  const char* resultLabel = "rt";

  void print(int result) const;
};

}  // namespace nvk::firmware
