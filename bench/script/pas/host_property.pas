// host object access: a property read and written through its accessors, and an indexed property
var Ergebnis: Integer;

function Zaehle(n: Integer): Integer;
var i: Integer;
begin
  Zaehler.Wert := 0;
  for i := 0 to 9 do
    Zaehler[i] := 0;
  for i := 1 to n do
  begin
    Zaehler.Wert := Zaehler.Wert + i mod 3;
    Zaehler[i mod 10] := Zaehler[(i + 1) mod 10] + 1;
  end;
  Result := Zaehler.Wert + Zaehler[3];
end;

begin
  Ergebnis := Zaehle(50000);
end.
