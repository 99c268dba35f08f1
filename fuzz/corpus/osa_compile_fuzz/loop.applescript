set x to 0
repeat with i from 1 to 10
set x to x + i
end repeat
on f(a)
return a & "!"
end f
f(x)
