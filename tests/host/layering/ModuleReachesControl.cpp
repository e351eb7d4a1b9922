// Plug-in code that reaches for a stand-in control: a module must not compile it.
#include "host/standin/Plugins.h"

void ScriptAnAnswer() {
    host::ScriptQuestionAnswer(true);
}
