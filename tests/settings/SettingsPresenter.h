#pragma once

#include "RecordingPresenter.h"

#include <functional>

namespace qor::test {

// The recording presenter, with a look at the screen at the moment a box
// comes up (a delete must ask without the form ever being shown).
class SettingsPresenter : public RecordingPresenter {
public:
  Answer show(const MessageBoxRequest& request) override {
    if (onShow) onShow(request);
    return RecordingPresenter::show(request);
  }

  std::function<void(const MessageBoxRequest&)> onShow;
};

}  // namespace qor::test
