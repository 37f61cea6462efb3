#include "core/result.h"

ResultT MakeResult(uint32_t kind, uint16_t messageId, uint32_t detail)
{
    return ResultT{kind, messageId, detail};
}
