#include "bench/transport_bench.h"

#include <stdexcept>
#include <vector>

#include "bench/bench_measure.h"
#include "comm/zeb20_modbus_base.h"
// After the Windows names: libmodbus defines TRUE and FALSE as macros.
#include <modbus/modbus.h>

namespace
{

template <typename Read>
ReadFigures ReadLoop(double seconds, Read read)
{
    ReadFigures figures;
    size_t reads = 0;
    const Stopwatch watch;
    while (watch.Seconds() < seconds)
    {
        if (!read())
        {
            ++figures.failures;
        }
        ++reads;
    }
    figures.readsPerSecond = static_cast<double>(reads) / watch.Seconds();
    figures.cpuUsPerRead = reads == 0 ? 0.0 : watch.CpuSeconds() * 1e6 / static_cast<double>(reads);
    return figures;
}

ReadFigures RawReads(modbus_t* context, uint16_t address, int16_t count, double seconds)
{
    if (context == nullptr || modbus_connect(context) != 0)
    {
        if (context != nullptr)
        {
            modbus_free(context);
        }
        throw std::runtime_error("raw libmodbus client does not connect");
    }
    std::vector<uint16_t> registers(static_cast<size_t>(count));
    const ReadFigures figures =
        ReadLoop(seconds, [&]
                 { return modbus_read_input_registers(context, address, count, registers.data()) == count; });
    modbus_close(context);
    modbus_free(context);
    return figures;
}

} // namespace

ReadFigures TransportReads(CZEB20ModbusBase& transport, uint16_t address, int16_t count, double seconds)
{
    std::vector<uint16_t> values;
    return ReadLoop(seconds,
                    [&] { return transport.ReadInputRegisters(address, count, values).State == RESULT_OK; });
}

ReadFigures RawTcpReads(int port, uint16_t address, int16_t count, double seconds)
{
    return RawReads(modbus_new_tcp("127.0.0.1", port), address, count, seconds);
}

ReadFigures RawRtuReads(const std::string& path, uint8_t slave, uint16_t address, int16_t count,
                        double seconds)
{
    modbus_t* context = modbus_new_rtu(path.c_str(), 460800, 'E', 8, 1);
    if (context != nullptr)
    {
        modbus_set_slave(context, slave);
    }
    return RawReads(context, address, count, seconds);
}
