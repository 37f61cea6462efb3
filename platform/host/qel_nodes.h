// The host's system, device and module node classes.
#pragma once

#include "host/qel_node.h"

class CSystem : public CQelNode
{
};
class CQelSystem : public CSystem
{
};

class CDevice : public CQelNode
{
};
class CQelDevice : public CDevice
{
};

class CModule : public CQelNode
{
};
class CQelModule : public CModule
{
};
