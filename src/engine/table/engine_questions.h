// What the table engine may ask the operator. The engine cannot reach the window itself: the
// composition root hands an answerer to the component that asks (TCreateXbDataSet::Questions).
// A component without one gets the answer that keeps the data as it is (Cancel).
#pragma once

#include <string_view>

namespace fidora {

class EngineQuestions {
 public:
  virtual ~EngineQuestions() = default;
  // A question with OK and Cancel; true only for OK.
  virtual bool ConfirmOkCancel(std::string_view message, std::string_view caption) = 0;
};

}  // namespace fidora
