// array access: a sieve of Eratosthenes and prefix sums over a dynamic array
var Ergebnis: Integer;

function Sieb(n: Integer): Integer;
var a: array of Boolean; p: array of Integer; i, j, anzahl: Integer;
begin
  SetLength(a, n + 1);
  SetLength(p, n + 1);
  for i := 2 to n do
    a[i] := True;
  i := 2;
  while i * i <= n do
  begin
    if a[i] then
    begin
      j := i * i;
      while j <= n do
      begin
        a[j] := False;
        j := j + i;
      end;
    end;
    i := i + 1;
  end;
  anzahl := 0;
  p[0] := 0;
  p[1] := 0;
  for i := 2 to n do
  begin
    if a[i] then
      anzahl := anzahl + 1;
    p[i] := (p[i - 1] + anzahl) mod 1000000;
  end;
  Result := (anzahl + p[n]) mod 1000000;
end;

begin
  Ergebnis := Sieb(100000);
end.
