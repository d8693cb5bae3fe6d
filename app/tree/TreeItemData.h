#pragma once

class CPunct;
class CStreet;
class CHome;
class LiftDevice;

// What an item of a location tree stands for; only the field of its kind is set.
struct TreeItemData {
    enum Kind : int { District = 0, Street = 1, House = 2, Lift = 3 };

    int kind = District;
    CPunct* place = nullptr;
    CStreet* street = nullptr;
    CHome* house = nullptr;
    LiftDevice* device = nullptr;  // null when the registry has no lift unit for the lift
};
