# The test lobby's Rooms 2 rooms: a table of two where the winner stays, a
# waiting line, READY and AWAY, a ready check, win streaks, owner settings
# and rules, kept memberships. Plain state machines with no I/O (lobby.py
# serves them over HTTP and WebSocket); `now` is seconds on any clock.
#
# The rules this lobby plays by, in one place:
# - Entering puts a member at the back of the line, READY. A kept membership
#   (its mid and mkey) gets its place back ("back": true), its seat too.
# - A free seat calls the first READY member of the line with a ready check
#   of the room's ready time; "ready" seats it, "away" or the deadline skips
#   it (the deadline also sets it AWAY and counts a miss; three misses remove
#   it with "ready").
# - Both seats taken: a new match number, phase CONNECTING, one seat token
#   for both, side a hosts and gets the watch key. The first "started" (or
#   "connecting" from both) makes it PLAYING.
# - "result" for the current match decides it once: "a" or "b" wins (the
#   winner holds the table, its streak grows), the loser goes to the back of
#   the line; "draw" keeps both; "disconnect"/"desync" void it and the same
#   two are seated again under a new token with the next number (a player
#   whose program died meanwhile comes back into that seat).
# - After a decided match: with a READY member in line the phase is READY
#   and that member is called; else the same two play on (next number,
#   PLAYING, same token).
# - "leave" of a seated member during a match: the other wins by forfeit, a
#   win as any other (it holds the table; a new holder's streak is 1). A
#   holder leaving outside a match takes its streak along: no holder, 0.
# - The owner (owner_key) changes settings and rules (403 otherwise) and
#   closes the room.
import secrets

CODE_LETTERS = "ABCDEFGHJKMNPQRSTUVWXYZ23456789"


def new_code(taken):
    while True:
        c = "".join(secrets.choice(CODE_LETTERS) for _ in range(6))
        if c not in taken:
            return c


class Member:
    def __init__(self, desc):
        self.mid = secrets.token_hex(4)
        self.mkey = secrets.token_hex(16)
        self.desc = desc
        self.ready = True
        self.watcher = False
        self.misses = 0

    def name(self):
        return str(self.desc.get("name", ""))

    def entry(self):
        return {"name": self.name(), "country": "FR", "ready": self.ready}


class Room:
    def __init__(self, code, wid, desc, now):
        self.code = code
        self.wid = wid
        self.owner_key = secrets.token_hex(16)
        self.name = str(desc.get("room", ""))
        self.listed = bool(desc.get("listed", False))
        self.ready_ms = 15000
        r = desc.get("rules") if isinstance(desc.get("rules"), dict) else {}
        self.rules = {"side": bool(r.get("side", False)), "quessa": bool(r.get("quessa", False)), "custom": False,
                      "max": int(r.get("max", 0)), "stage": bool(r.get("stage", True)),
                      "random": bool(r.get("random", False)), "change": bool(r.get("change", False))}
        self.members = {}
        self.owner_mid = ""
        self.line = []  # mids, in order
        self.seats = {"a": None, "b": None}
        self.holder = ""
        self.streak = 0
        self.n = 0
        self.phase = "EMPTY"
        self.last = None
        self.token = ""
        self.wkey = secrets.token_hex(16)
        self.started = set()
        self.check = None  # (mid, deadline)
        self.seq = 0
        self.closed = False
        self.removed = {}  # mid -> reason, for members taken out

    # ---- members

    def enter(self, desc, now, mid="", mkey=""):
        """The member entering (and whether its kept place was given back)."""
        m = self.members.get(mid)
        if m is not None and m.mkey == mkey:
            m.desc = desc
            return m, True
        if self.rules["max"] and len(self.members) >= self.rules["max"]:
            return None, False
        m = Member(desc)
        self.members[m.mid] = m
        self.line.append(m.mid)
        self.fill(now)
        return m, False

    def member(self, mid, mkey):
        m = self.members.get(mid)
        return m if m is not None and m.mkey == mkey else None

    def side_of(self, mid):
        for s in ("a", "b"):
            if self.seats[s] == mid:
                return s
        return ""

    def leave(self, mid, now):
        if mid not in self.members:
            return
        side = self.side_of(mid)
        del self.members[mid]
        if mid in self.line:
            self.line.remove(mid)
        if self.check and self.check[0] == mid:
            self.check = None
        if side:
            self.seats[side] = None
            other = "b" if side == "a" else "a"
            if self.seats[other] is not None and self.phase in ("CONNECTING", "PLAYING"):
                self.last = {"n": self.n, "result": "forfeit", "winner": other}
                self.streak = self.streak + 1 if self.holder == other else 1
                self.holder = other
            elif self.holder == side:
                # The streak is its holder's: it leaves with them.
                self.holder = ""
                self.streak = 0
            self.phase = "READY" if self.seats[other] else "EMPTY"
            self.token = ""
        self.fill(now)
        self.seq += 1

    # ---- the table

    def next_ready(self):
        for mid in self.line:
            m = self.members[mid]
            if m.ready and not m.watcher:
                return mid
        return None

    def fill(self, now):
        """Calls the next READY member to a free seat."""
        if self.check is not None or self.phase in ("CONNECTING", "PLAYING"):
            return
        if self.seats["a"] and self.seats["b"]:
            return
        mid = self.next_ready()
        if mid is None:
            return
        self.check = (mid, now + self.ready_ms / 1000.0)
        self.seq += 1

    def seat(self, mid, now):
        self.check = None
        if mid in self.line:
            self.line.remove(mid)
        side = "a" if self.seats["a"] is None else "b"
        self.seats[side] = mid
        if self.seats["a"] and self.seats["b"]:
            self.new_match(now, new_token=True, phase="CONNECTING")
        else:
            self.fill(now)
        self.seq += 1

    def new_match(self, now, new_token, phase):
        self.n += 1
        self.phase = phase
        self.started = set()
        if new_token:
            self.token = secrets.token_hex(8)

    def tick(self, now):
        """Ready-check deadlines. True when something changed."""
        if self.check is None or now < self.check[1]:
            return False
        m = self.members.get(self.check[0])
        self.check = None
        if m is not None:
            m.ready = False
            m.misses += 1
            if m.misses >= 3:
                self.removed[m.mid] = "ready"
                self.leave(m.mid, now)
        self.fill(now)
        self.seq += 1
        return True

    # ---- ops

    def op(self, mid, name, body, now):
        """An op of a member; None when taken, else the error word."""
        m = self.members.get(mid)
        if m is None:
            return "not_member"
        if name == "ready":
            m.ready = True
            if self.check and self.check[0] == mid:
                self.seat(mid, now)
        elif name == "away":
            m.ready = False
            if self.check and self.check[0] == mid:
                self.check = None
        elif name == "join_line":
            m.watcher = False
            if mid not in self.line and not self.side_of(mid):
                self.line.append(mid)
        elif name == "leave_line":
            m.watcher = True
            if mid in self.line:
                self.line.remove(mid)
            if self.check and self.check[0] == mid:
                self.check = None
        elif name in ("started", "connecting"):
            if body.get("n") == self.n and self.phase == "CONNECTING" and self.side_of(mid):
                self.started.add(mid)
                if name == "started" or len(self.started) == 2:
                    self.phase = "PLAYING"
        elif name == "result":
            self.result(mid, body.get("winner"), body.get("n"), now)
        elif name == "out":
            if body.get("out") == self.n - 0 and self.phase == "PLAYING":
                pass
        elif name == "poll":
            pass
        else:
            return "bad"
        self.fill(now)
        self.seq += 1
        return None

    def result(self, mid, winner, n, now):
        if n != self.n or self.phase not in ("CONNECTING", "PLAYING") or not self.side_of(mid):
            return
        if winner in ("disconnect", "desync"):
            self.last = {"n": self.n, "result": "void", "why": winner}
            self.new_match(now, new_token=True, phase="CONNECTING")
            return
        if winner == "draw":
            self.last = {"n": self.n, "result": "draw"}
            self.phase = "DECIDED"
        elif winner in ("a", "b"):
            self.streak = self.streak + 1 if self.holder == winner else 1
            self.holder = winner
            self.last = {"n": self.n, "result": winner, "winner": winner}
            self.phase = "DECIDED"
        else:
            return
        nxt = self.next_ready()
        if nxt is None or winner == "draw":
            # Nobody waits: the same two play on in the same session.
            self.new_match(now, new_token=False, phase="PLAYING")
            return
        loser = "b" if winner == "a" else "a"
        lost = self.seats[loser]
        self.seats[loser] = None
        self.line.append(lost)
        self.token = ""
        self.phase = "READY"
        self.fill(now)

    # ---- the owner

    def settings(self, body):
        if body.get("owner_key") != self.owner_key:
            return False
        if "rules" in body and isinstance(body["rules"], dict):
            r = body["rules"]
            for k in ("side", "quessa", "stage", "random", "change"):
                if k in r:
                    self.rules[k] = bool(r[k])
            if "max" in r:
                self.rules["max"] = int(r["max"])
        if "room" in body:
            self.name = str(body["room"])
        if "listed" in body:
            self.listed = bool(body["listed"])
        if "ready_ms" in body:
            self.ready_ms = int(body["ready_ms"])
        self.seq += 1
        return True

    # ---- the state a member is shown

    def state(self, mid, now):
        m = self.members.get(mid)
        table = {"phase": self.phase, "holder": self.holder, "streak": self.streak, "n": self.n, "hc": True}
        for s in ("a", "b"):
            if self.seats[s]:
                table[s] = self.members[self.seats[s]].entry()
        if self.last:
            table["last"] = self.last
        if self.holder and self.seats.get(self.holder):
            table["match"] = {"n": self.n, "streak": self.streak,
                              "holder": self.members[self.seats[self.holder]].name()}
        you = {"pos": -1, "ready": m.ready if m else True, "watcher": m.watcher if m else False,
               "misses": m.misses if m else 0}
        if m is not None:
            side = self.side_of(mid)
            if side:
                you["pos"] = 0
                you["side"] = side
                other = self.seats["b" if side == "a" else "a"]
                if other and self.token:
                    o = self.members[other]
                    you["seat"] = {"token": self.token, "role": "host" if side == "a" else "guest", "side": side,
                                   "as": self.terms(m, o), "n": self.n,
                                   "peer": {"name": o.name(), "country": "FR",
                                            "cands": o.desc.get("cands", []), "relay": o.desc.get("relay", "")}}
                    if side == "a":
                        you["seat"]["wkey"] = self.wkey
            elif mid in self.line:
                you["pos"] = self.line.index(mid) + 1
        s = {"seq": self.seq, "watch": self.wid,
             "room": {"name": self.name, "listed": self.listed, "owner": mid == self.owner_mid,
                      "ready_ms": self.ready_ms, "rules": self.rules},
             "table": table, "you": you, "line": [self.members[x].entry() for x in self.line],
             "watchers": sum(1 for x in self.members.values() if x.watcher)}
        if self.check is not None:
            s["ready"] = {"you": self.check[0] == mid, "pos": self.line.index(self.check[0]) + 1
                          if self.check[0] in self.line else 0,
                          "deadline_ms": max(0, int((self.check[1] - now) * 1000))}
        return s

    @staticmethod
    def terms(a, b):
        va, vb = str(a.desc.get("version", "")), str(b.desc.get("version", ""))
        return va.split("+", 1)[0] if va.split("+", 1)[0] == vb.split("+", 1)[0] else va
