// Conversion code that reaches for a stand-in control: the conversion must not compile it.
#include "host/standin/Fixture.h"

void BuildADocument() {
    host::fixture::NewDocument();
}
