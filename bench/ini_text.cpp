// Game configuration text for the benchmark: sections of keys with numbers,
// names, paths and comments, in the two layouts such files use.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <span>
#include <string>

#include "bench/data_sets.h"
#include "bench/rng.h"

namespace {

// The format attribute lets GCC and Clang check each call's arguments against its printf format.
void Appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Appendf(std::string& out, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the full text would need. Output is therefore cut at 255
    // characters, and an encoding error or empty result appends nothing.
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) out.append(line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

const char* const kFactions[] = {"America", "China", "GLA", "Civilian", "Neutral"};
const char* const kAdjectives[] = {"Heavy",  "Light",  "Elite", "Veteran",
                                   "Desert", "Arctic", "Urban", "Prototype"};
const char* const kUnits[] = {"Tank",      "Infantry", "Harvester", "Helicopter",
                              "Artillery", "Scout",    "Bunker",    "PowerPlant",
                              "Barracks",  "Refinery", "Turret",    "Jet"};
const char* const kComments[] = {"tuned after the last balance pass",
                                 "do not change without telling design",
                                 "values in world units",
                                 "TODO: check against the campaign maps",
                                 "inherited from the default template",
                                 "placeholder art until the next milestone",
                                 "matches the multiplayer rules",
                                 "see the patch notes for the old value"};

// The kind decides how AppendValue writes the value; lo and hi matter only for Int and Float.
enum class Value { Int, Float, Bool, Model, Sound, Texture, Faction, Color, Label };

struct KeySpec {
    const char* key;
    Value kind;
    int lo;
    int hi;
};

struct SectionSpec {
    const char* kind;
    std::span<const KeySpec> keys;
};

const KeySpec kWeaponKeys[] = {
    {"PrimaryDamage", Value::Float, 5, 400},  {"PrimaryDamageRadius", Value::Float, 0, 60},
    {"AttackRange", Value::Float, 50, 450},   {"DelayBetweenShots", Value::Int, 50, 4000},
    {"ClipSize", Value::Int, 0, 60},          {"ClipReloadTime", Value::Int, 500, 9000},
    {"WeaponSpeed", Value::Float, 100, 1200}, {"FireSound", Value::Sound, 0, 0},
    {"ProjectileObject", Value::Model, 0, 0}, {"AntiAirborneVehicle", Value::Bool, 0, 0},
    {"AntiGround", Value::Bool, 0, 0},        {"RadiusDamageAffects", Value::Faction, 0, 0},
};
const KeySpec kObjectKeys[] = {
    {"DisplayName", Value::Label, 0, 0},     {"Side", Value::Faction, 0, 0},
    {"BuildCost", Value::Int, 100, 3000},    {"BuildTime", Value::Float, 2, 60},
    {"VisionRange", Value::Float, 100, 400}, {"MaxHealth", Value::Float, 50, 5000},
    {"Model", Value::Model, 0, 0},           {"Texture", Value::Texture, 0, 0},
    {"SelectSound", Value::Sound, 0, 0},     {"MoveSound", Value::Sound, 0, 0},
    {"CrusherLevel", Value::Int, 0, 3},      {"CrushableLevel", Value::Int, 0, 3},
    {"IsTrainable", Value::Bool, 0, 0},      {"ExperienceValue", Value::Int, 10, 400},
    {"RadarColor", Value::Color, 0, 0},
};
const KeySpec kLocomotorKeys[] = {
    {"Speed", Value::Float, 10, 250},      {"SpeedDamaged", Value::Float, 5, 200},
    {"TurnRate", Value::Float, 30, 720},   {"Acceleration", Value::Float, 10, 600},
    {"Braking", Value::Float, 10, 600},    {"MinSpeed", Value::Float, 0, 20},
    {"Appearance", Value::Label, 0, 0},    {"StickToGround", Value::Bool, 0, 0},
    {"MaxThrustAngle", Value::Int, 0, 90},
};
const KeySpec kAudioKeys[] = {
    {"Sounds", Value::Sound, 0, 0},      {"Volume", Value::Int, 20, 100},
    {"VolumeShift", Value::Int, -20, 0}, {"PitchShift", Value::Int, -10, 10},
    {"Limit", Value::Int, 1, 8},         {"Priority", Value::Int, 0, 4},
    {"MinRange", Value::Float, 0, 200},  {"MaxRange", Value::Float, 200, 1200},
    {"Loop", Value::Bool, 0, 0},
};

// AppendSection picks one of these four layouts per section, and each brings its own list of keys.
const SectionSpec kSections[] = {
    {"Weapon", kWeaponKeys},
    {"Object", kObjectKeys},
    {"Locomotor", kLocomotorKeys},
    {"AudioEvent", kAudioKeys},
};

std::string Lower(const char* s) {
    std::string out(s);
    // Only ASCII capitals are lowered, with no locale involved.
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

void AppendValue(std::string& out, Rng& rng, const KeySpec& spec) {
    switch (spec.kind) {
        case Value::Int:
            Appendf(out, "%d", rng.Range(spec.lo, spec.hi));
            break;
        case Value::Float: {
            // Designers type round numbers more often than not.
            const int hundredths = rng.Range(spec.lo * 100, spec.hi * 100);
            if (rng.Chance(60)) {
                Appendf(out, "%d.0", hundredths / 100);
            } else {
                Appendf(out, "%d.%02d", hundredths / 100, hundredths % 100);
            }
            break;
        }
        case Value::Bool:
            out += rng.Chance(50) ? "Yes" : "No";
            break;
        case Value::Model: {
            // The lowered name is held in a variable because its c_str() is used twice in the call
            // below.
            const std::string unit = Lower(rng.Pick(kUnits));
            // The output looks like "models/tank/tank_07.w3d".
            Appendf(out, "models/%s/%s_%02d.w3d", unit.c_str(), unit.c_str(), rng.Range(1, 24));
            break;
        }
        case Value::Sound:
            // Lower's temporaries last until the end of the full expression, so their c_str()
            // pointers stay valid while Appendf runs.
            Appendf(out, "sounds/%s/%s_%s_%02d.wav", Lower(rng.Pick(kFactions)).c_str(),
                    Lower(rng.Pick(kUnits)).c_str(), rng.Chance(50) ? "fire" : "select",
                    rng.Range(1, 12));
            break;
        case Value::Texture:
            Appendf(out, "art/textures/%s_%s.tga", Lower(rng.Pick(kAdjectives)).c_str(),
                    Lower(rng.Pick(kUnits)).c_str());
            break;
        case Value::Faction:
            out += rng.Pick(kFactions);
            break;
        case Value::Color:
            Appendf(out, "R:%d G:%d B:%d", rng.Range(0, 255), rng.Range(0, 255), rng.Range(0, 255));
            break;
        case Value::Label:
            // The label keeps its capitals and its quotes, as in "Heavy Tank Mk 3".
            Appendf(out, "\"%s %s Mk %d\"", rng.Pick(kAdjectives), rng.Pick(kUnits),
                    rng.Range(1, 5));
            break;
    }
}

// One section, in one of the two layouts game configs use: "[Kind.Name]"
// followed by "Key = Value" lines, or "Kind Name" ... "End" with indented keys
// and a nested module block.
void AppendSection(std::string& out, Rng& rng, int number) {
    const SectionSpec& section = rng.Pick(kSections);
    const bool blockStyle = rng.Chance(50);
    // The longest possible name, Civilian + Prototype + PowerPlant + _999, is 31 characters, well
    // inside 96.
    char name[96];
    std::snprintf(name, sizeof name, "%s%s%s_%03d", rng.Pick(kFactions), rng.Pick(kAdjectives),
                  rng.Pick(kUnits), number % 1000);

    if (rng.Chance(30)) Appendf(out, "; %s\n", rng.Pick(kComments));
    const char* indent = blockStyle ? "  " : "";
    if (blockStyle) {
        Appendf(out, "%s %s\n", section.kind, name);
    } else {
        Appendf(out, "[%s.%s]\n", section.kind, name);
    }
    for (const KeySpec& key : section.keys) {
        if (!rng.Chance(85)) continue;
        // %-20s pads each key to 20 columns, so the "=" signs line up.
        Appendf(out, "%s%-20s = ", indent, key.key);
        AppendValue(out, rng, key);
        if (rng.Chance(8)) Appendf(out, "  ; %s", rng.Pick(kComments));
        out += '\n';
    }
    if (blockStyle) {
        // The nested Draw module appears only in block style. It closes its own two blocks before
        // the section's final End.
        if (rng.Chance(40)) {
            Appendf(out, "  Draw = W3DModelDraw ModuleTag_%02d\n", rng.Range(1, 12));
            Appendf(out, "    DefaultConditionState\n      Model = ");
            AppendValue(out, rng, {"Model", Value::Model, 0, 0});
            Appendf(out, "\n    End\n  End\n");
        }
        out += "End\n";
    }
    out += '\n';
}

}  // namespace

DataSet MakeIniText() {
    Rng rng(0x1A1'2024);
    std::string text;
    // The loop stops only after passing the size, so up to one section and banner past it is
    // allowed for in the reservation.
    text.reserve(kGeneratedSetSize + 4096);
    for (int number = 0; text.size() < kGeneratedSetSize; ++number) {
        // Every 200 sections a banner starts what reads as a new file. Only the first has no
        // "Patch" suffix.
        if (number % 200 == 0) {
            Appendf(text,
                    ";------------------------------------------------------------\n"
                    "; %s%s.ini\n"
                    ";------------------------------------------------------------\n\n",
                    rng.Pick(kSections).kind, number == 0 ? "" : "Patch");
        }
        AppendSection(text, rng, number);
    }
    // Cutting to exactly 8 MiB can end the text in the middle of a line.
    text.resize(kGeneratedSetSize);
    return {"ini-text", std::vector<uint8_t>(text.begin(), text.end()), {}};
}
