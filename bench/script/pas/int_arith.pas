// integer arithmetic in a counting loop
var Ergebnis: Integer;

function Rechne(n: Integer): Integer;
var i, s, t: Integer;
begin
  s := 0;
  t := 1;
  for i := 1 to n do
  begin
    s := (s + i * i) mod 1000003 + i div 3;
    t := (t * 7 + s) mod 65536 - (i and 255);
  end;
  Result := s + t;
end;

begin
  Ergebnis := Rechne(200000);
end.
