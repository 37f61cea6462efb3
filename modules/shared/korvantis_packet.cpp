#include "modules/shared/korvantis_packet.h"

#include "modules/shared/module_results.h"

CKorvantisPacket::CKorvantisPacket() = default;
CKorvantisPacket::~CKorvantisPacket() = default;

QelResult CKorvantisPacket::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CQelNode::ReadParameterList(element);
    return result < 0 ? result : 0;
}

ResultT CKorvantisPacket::FlushOutput()
{
    if (outputPending.load() == 0)
    {
        return ResultOk();
    }
    CZEB20ModbusBase* link = transport.load();
    if (link == nullptr)
    {
        return NoTransport();
    }
    // The flag is cleared before the value is taken, so that a value the host stores during the
    // write stays pending for the next flush instead of being cleared unwritten.
    outputPending.store(0);
    return link->WriteSingleRegister(outputRegister.load(), rawOutput.load());
}

QelResult CKorvantisPacket::SetValue(WORD, const void*)
{
    return 0;
}

void CKorvantisPacket::StoreRawOutput(const BYTE bytes[2])
{
    rawOutput.store(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
    outputPending.store(1);
}

bool CKorvantisPacket::InitNoValue()
{
    try
    {
        const CPacketDataFormat* format = GetDataFormatInfo();
        const BYTE* bytes = format->GetNoValueValue();
        const WORD count = static_cast<WORD>(format->GetNoValueValueSize());
        if (count > 256)
        {
            return false;
        }
        WORD word = 0;
        for (WORD i = count; i > 0; --i)
        {
            word = static_cast<WORD>(word * 256 + bytes[i - 1]);
        }
        noValueWord.store(word);
        return true;
    }
    catch (...)
    {
        return false;
    }
}
