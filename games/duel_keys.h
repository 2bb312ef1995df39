#ifndef ZORVEL_GAMES_DUEL_KEYS_H
#define ZORVEL_GAMES_DUEL_KEYS_H

// The property keys of the game components. As with the "verifier:" keys a
// key is the ADDRESS of one of these constants, compared by pointer. Values
// are untyped pointers; each key says what it points to, or names the object
// passed as the pointer itself.

namespace duel::keys {

/// `uint8_t*`: the search-order option.
inline constexpr char DUELFORWARDSEARCH[] = "duel:DUELFORWARDSEARCH";
/// `uint8_t*`: the backwards-order option.
inline constexpr char DUELBACKWARDSEARCH[] = "duel:DUELBACKWARDSEARCH";
/// `int32_t*`: 1 for weak-until (safety) games, 0 for until games.
inline constexpr char DUELDEFAULTSEARCH[] = "duel:DUELDEFAULTSEARCH";
/// `bool*`: explore the whole game even once it is decided.
inline constexpr char DUELFORCE_EXPLORE_ALL[] = "duel:DUELFORCE_EXPLORE_ALL";
/// The `duel::Strategy` itself (null for none).
inline constexpr char STORESTRATEGY[] = "duel:STORESTRATEGY";
/// `bool*`: back-propagate every change.
inline constexpr char BACKPROPAGATEALL[] = "duel:BACKPROPAGATEALL";
/// The `duel::DuelStateSet` itself.
inline constexpr char DUELSTATESET[] = "duel:DUELSTATESET";
/// `bool*`: the game is a Büchi game.
inline constexpr char DUELBUCHI[] = "duel:DUELBUCHI";
/// The `base::PointerSet` of entries itself.
inline constexpr char DUELGOALCOUNTER[] = "duel:DUELGOALCOUNTER";
inline constexpr char DUELWINCOUNTER[] = "duel:DUELWINCOUNTER";
/// `bool*`: cooperative second phase.
inline constexpr char DUELCOOPERATE[] = "duel:DUELCOOPERATE";
/// The winning and losing predicates of the game filter.
inline constexpr char DUELWIN[] = "duel:DUELWIN";
inline constexpr char DUELLOSE[] = "duel:DUELLOSE";
/// Partial-observation components.
inline constexpr char PODUELSTATESTORAGE[] = "duel:PODUELSTATESTORAGE";
inline constexpr char PODUELPWLIST[] = "duel:PODUELPWLIST";
inline constexpr char PODUELSETGRAPH[] = "duel:PODUELSETGRAPH";

}  // namespace duel::keys

#endif
